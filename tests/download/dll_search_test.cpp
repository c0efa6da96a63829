// Loading the download library. Where its own imports are found: "kovrasm.dll" is the stand-in
// variant that imports "kovaux.dll", which lies either beside it or only in the folder the program
// was started from. The program takes that folder out of its library search, so a library planted
// there is never loaded; beside the download library it is found. And a load that fails is
// logged with its own error number.
#include "tests/download/product_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using torvane::test::LogEntry;
using torvane::test::TempFolder;

// Child role: loads the library at the full path args[0] as a program without the mend would
// (the default search, the current folder in it); 0 when it loaded, else the last error.
int LoadByPath(const std::vector<std::wstring>& args) {
  if (args.size() != 1) return 2;
  const HMODULE module = ::LoadLibraryW(args[0].c_str());
  if (module == nullptr) return static_cast<int>(::GetLastError());
  ::FreeLibrary(module);
  return 0;
}
const torvane::test::ChildRole kLoadByPathRole(L"load-by-path", &LoadByPath);

enum class AuxPlace { CurrentFolderOnly, BesideTheDownloadLibrary };

struct SearchCase {
  const char* name;
  AuxPlace place;
  bool loaded;  // the download library (and with it "kovaux.dll") was loaded
};

void PrintTo(const SearchCase& c, std::ostream* out) { *out << c.name; }

class DllSearchTest : public testing::TestWithParam<SearchCase> {
 protected:
  torvane::test::LogFolder logs_;
  TempFolder module_;
  TempFolder current_;  // the folder the program is started from
};

TEST_P(DllSearchTest, DownloadLibraryImportsAreNotTakenFromTheCurrentFolder) {
  const SearchCase& c = GetParam();
  const torvane::test::ProductFolder product(module_.path(), torvane::test::DownloadLibrary::Absent);
  const std::wstring bin = torvane::test::SelfFolder();
  module_.CopyIn(bin + L"kovrasm_aux.dll", L"kovrasm.dll");
  const TempFolder& auxFolder = c.place == AuxPlace::CurrentFolderOnly ? current_ : module_;
  auxFolder.CopyIn(bin + L"kovaux.dll", L"kovaux.dll");
  const std::wstring target = module_ / L"sp.bin";

  torvane::test::ToolRun run;
  torvane::test::RepeatWhileWineLosesTheStart([&] {
    ::DeleteFileW((auxFolder / L"kovaux.journal").c_str());
    run = torvane::test::RunTool(product.tool(), {L"download", target, L"http://tvbuild.invalid/sp.bin"},
                                 module_.path(), current_.path().c_str());
  });

  // Neither way delivers the file (the host does not resolve); what differs is the load.
  EXPECT_EQ(run.exitCode, 581u);
  const std::vector<LogEntry> log = torvane::test::ReadLogEntries();
  const LogEntry notLoaded{L"INET_DownloadFile2", L"LoadLibrary failed - errorcode(126)."};
  EXPECT_EQ(std::count(log.begin(), log.end(), notLoaded), c.loaded ? 0 : 1);
  const std::string journal = torvane::test::ReadFileBytes(auxFolder / L"kovaux.journal");
  if (c.loaded) {
    // Loaded once, with the download library, for both attempts of the one URL.
    EXPECT_EQ(journal, "loaded folder=" + torvane::test::Utf8(auxFolder.path()) + " process=tvupgrade.exe\r\n");
  } else {
    EXPECT_EQ(journal, "") << "a library from the current folder was loaded";
  }
}

const SearchCase kSearchCases[] = {
    {"CurrentFolderOnly", AuxPlace::CurrentFolderOnly, false},
    {"BesideTheDownloadLibrary", AuxPlace::BesideTheDownloadLibrary, true},
};

INSTANTIATE_TEST_SUITE_P(Places, DllSearchTest, testing::ValuesIn(kSearchCases),
                         [](const testing::TestParamInfo<SearchCase>& item) { return std::string(item.param.name); });

// The setting shows the fault it guards against: a program that keeps the current folder in its
// search (this test program, copied beside the download library) loads the planted library.
TEST(DllSearchControl, DefaultSearchTakesThePlantedLibraryFromTheCurrentFolder) {
  TempFolder module;
  TempFolder current;
  const torvane::test::ProductFolder product(module.path(), torvane::test::DownloadLibrary::Absent);
  const std::wstring bin = torvane::test::SelfFolder();
  module.CopyIn(bin + L"kovrasm_aux.dll", L"kovrasm.dll");
  current.CopyIn(bin + L"kovaux.dll", L"kovaux.dll");
  const std::wstring self = torvane::test::SelfPath();
  const std::wstring program = module.path() + self.substr(self.find_last_of(L'\\') + 1);

  const DWORD exitCode = torvane::test::RunAndWait(
      torvane::test::Quote(program) + L" --child load-by-path " + torvane::test::Quote(module / L"kovrasm.dll"),
      current.path().c_str());
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(torvane::test::ReadFileBytes(current / L"kovaux.journal"),
            "loaded folder=" + torvane::test::Utf8(current.path()) + " process=" +
                torvane::test::Utf8(program.substr(program.find_last_of(L'\\') + 1)) + "\r\n");
}

// A download library that is no program at all: the load fails, and the line that says so
// carries that load's own error number (not one that the logging before it, or the clean-up
// after it, left), then the download goes on to its failure code.
TEST(DownloadLibraryLoad, AFailedLoadIsLoggedWithItsOwnErrorNumber) {
  torvane::test::LogFolder logs;
  TempFolder module;
  const torvane::test::ProductFolder product(module.path(), torvane::test::DownloadLibrary::Absent);
  torvane::test::WriteFileBytes(module / L"kovrasm.dll", std::string(4096, 'x'));

  torvane::test::ToolRun run;
  torvane::test::RepeatWhileWineLosesTheStart([&] {
    run = torvane::test::RunTool(product.tool(), {L"download", module / L"sp.bin", L"http://tvbuild.invalid/sp.bin"},
                                 module.path());
  });

  EXPECT_EQ(run.exitCode, 581u) << run.out;
  const std::vector<LogEntry> log = torvane::test::ReadLogEntries();
  // ERROR_BAD_EXE_FORMAT; the library is loaded once for both attempts of the one URL.
  const LogEntry notLoaded{L"INET_DownloadFile2", L"LoadLibrary failed - errorcode(193)."};
  EXPECT_EQ(std::count(log.begin(), log.end(), notLoaded), 1) << testing::PrintToString(log);
}

}  // namespace
