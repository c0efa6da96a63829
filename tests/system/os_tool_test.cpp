// "tvupgrade os-name" and "tvupgrade os-id": the look-ups for administrators and scripts.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using torvane::test::ProgramRun;

// Exit code 0 comes with the answer, 1 with "not recognised" and 2 with the usage text. The
// Windows 2000 case keeps the list's own spelling.
TEST(OsLookupCommands, PrintTheNameOrTheIdAndSayWhenThereIsNone) {
  struct Case {
    std::vector<std::wstring> args;
    DWORD exitCode;
    std::string output;  // for wrong usage: how the output begins
  };
  // Wrong usage covers a non-numeric id, 4294967296 (one above the largest DWORD), a missing
  // argument, a name split over two arguments and an unknown command.
  const Case cases[] = {
      {{L"os-name", L"50003"}, 0, "Windows 2003 Data Center 64 bit Edition(Itanium Based)\n"},
      {{L"os-name", L"50042"}, 0, "Windows 10 64 bit\n"},
      {{L"os-name", L"0"}, 1, "not recognised\n"},
      {{L"os-name", L"50044"}, 1, "not recognised\n"},
      {{L"os-id", L"Windows 10 64 bit"}, 0, "50042\n"},
      {{L"os-id", L"Windows 2000 Advance Server"}, 0, "50018\n"},
      {{L"os-id", L"windows 10 64 bit"}, 1, "not recognised\n"},
      {{L"os-id", L"Windows 7 "}, 1, "not recognised\n"},
      {{L"os-name", L"5004x"}, 2, "usage:"},
      {{L"os-name", L"4294967296"}, 2, "usage:"},
      {{L"os-name"}, 2, "usage:"},
      {{L"os-id", L"Windows 7", L"64 bit"}, 2, "usage:"},
      {{L"os", L"extra"}, 2, "usage:"},
  };
  torvane::test::TempFolder folder;
  const std::wstring tool = torvane::test::Quote(torvane::test::SelfFolder() + L"tvupgrade.exe");
  // All at once: each is a process of its own.
  std::vector<std::unique_ptr<ProgramRun>> runs;
  // Every case is started before any is waited for, and each writes to its own file run<i> in the
  // temporary folder.
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    std::wstring commandLine = tool;
    for (const std::wstring& arg : cases[i].args) commandLine += L" " + torvane::test::Quote(arg);
    runs.push_back(std::make_unique<ProgramRun>(commandLine, folder.path(), folder / (L"run" + std::to_wstring(i))));
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(testing::PrintToString(c.args));
    EXPECT_EQ(runs[i]->Wait(), c.exitCode);
    const std::string output = runs[i]->Output();
    // Usage text is checked only by how it begins; all other output must match whole, final
    // newline included.
    if (c.exitCode == 2) {
      EXPECT_TRUE(output.starts_with(c.output)) << output;
    } else {
      EXPECT_EQ(output, c.output);
    }
  }
}

}  // namespace
