# Run by `cmake --install` (and by CPack's install) after the release files are in place: writes
# SHA256SUMS beside them, one "<sha256>  <name>" line each, as sha256sum writes and checks it.
set(folder "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(sums "")
foreach(name IN LISTS TORVANE_RELEASE_FILES)
  if(NOT EXISTS "${folder}/${name}")
    message(FATAL_ERROR "release: ${folder}/${name} is missing")
  endif()
  file(SHA256 "${folder}/${name}" hash)
  string(APPEND sums "${hash}  ${name}\n")
endforeach()
file(WRITE "${folder}/SHA256SUMS" "${sums}")
message(STATUS "Installing: ${folder}/SHA256SUMS")
