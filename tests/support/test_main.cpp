// Entry of every test executable. "--child <role> [args...]" runs one of the executable's
// registered child roles instead of the tests, so a suite can start itself as the process it
// needs (a sleeper, a concurrent log writer).
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

int wmain(int argc, wchar_t** argv) {
  if (argc >= 3 && std::wstring_view(argv[1]) == L"--child") {
    return torvane::test::RunChildRole(argv[2], argc - 3, argv + 3);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
