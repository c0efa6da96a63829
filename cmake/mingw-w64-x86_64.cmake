# Cross-compiles for Windows x86-64 with mingw-w64, win32 threads flavour: its C++ runtime uses
# the Windows API directly, so no POSIX thread library is linked in, and with it none of that
# library's imports of Windows versions above the product's floor (GetTickCount64). The price:
# no std::thread, std::mutex or std::condition_variable in this tree; use Win32 threads.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TORVANE_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER   ${TORVANE_TRIPLE}-gcc-win32)
set(CMAKE_CXX_COMPILER ${TORVANE_TRIPLE}-g++-win32)
set(CMAKE_RC_COMPILER  ${TORVANE_TRIPLE}-windres)
set(CMAKE_AR           ${TORVANE_TRIPLE}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB       ${TORVANE_TRIPLE}-ranlib CACHE FILEPATH "")
set(CMAKE_OBJCOPY      ${TORVANE_TRIPLE}-objcopy CACHE FILEPATH "")
set(CMAKE_OBJDUMP      ${TORVANE_TRIPLE}-objdump CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${TORVANE_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# ctest and custom commands run the Windows binaries under Wine, each build tree with its own prefix.
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh)
