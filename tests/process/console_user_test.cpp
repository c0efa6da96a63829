// ExecFileAsConsoleUser with real processes under Wine, where the console session is the
// caller's own and its user's token is handed out without privilege (see process_roles.h for
// the children).
#include "process/exec_file_as_console_user.h"

#include "base/unique_resource.h"
#include "tests/process/process_roles.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_servers.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

namespace {

using torvane::test::ChildCommandLine;
using torvane::test::FileExists;
using torvane::test::kUntouched;
using torvane::test::ReadKeyValues;
using torvane::test::KeyValues;
using torvane::test::TempFolder;
using torvane::test::Utf8;

// Runs `commandLine` as the console user (a fresh writable copy for every attempt).
bool RunAsConsoleUser(const std::wstring& commandLine, BYTE wait, DWORD* exitCode) {
  return torvane::test::LaunchWhileWineLosesTheStart(torvane::test::ProgramOf(commandLine), [&] {
    std::wstring writable = commandLine;
    return ExecFileAsConsoleUser(writable.data(), wait, exitCode);
  });
}

// The caller carries a marker variable that the console user's environment must not have.
class ConsoleUserTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(::SetEnvironmentVariableW(torvane::test::kMarkerVariable, L"caller")); }
  void TearDown() override { ::SetEnvironmentVariableW(torvane::test::kMarkerVariable, nullptr); }

  TempFolder folder_;
};

TEST_F(ConsoleUserTest, WaitOneReturnsTheExitCodeOfAChildInTheUsersSession) {
  const std::wstring report = folder_ / L"report.txt";
  const std::wstring commandLine = ChildCommandLine(L"report", {report, L"42", L"0"});
  DWORD exitCode = kUntouched;
  ASSERT_TRUE(RunAsConsoleUser(commandLine, 1, &exitCode)) << ::GetLastError();
  EXPECT_EQ(exitCode, 42u);

  const KeyValues seen = ReadKeyValues(report);
  ASSERT_FALSE(seen.empty()) << "the child has ended, so its report is there";
  EXPECT_EQ(seen.at("marker"), torvane::test::kAbsent) << "the user's own environment, none of the caller's variables";
  EXPECT_TRUE(seen.at("userprofile").starts_with("C:\\users\\")) << seen.at("userprofile");
  EXPECT_EQ(seen.at("desktop"), "WinSta0\\Default");
  EXPECT_EQ(seen.at("cmdline"), Utf8(commandLine)) << "the command line as the caller wrote it";
}

TEST_F(ConsoleUserTest, FailuresKeepTheExitCodeAndLeaveTheReason) {
  const std::wstring report = folder_ / L"never.txt";
  std::wstring child = ChildCommandLine(L"report", {report, L"5", L"0"});
  std::wstring missing = torvane::test::Quote(folder_ / L"missing.exe") + L" /silent";
  struct Case {
    const char* name;
    LPWSTR commandLine;
    bool withExitCode;
    DWORD error;
  };
  const Case cases[] = {
      {"MissingProgram", missing.data(), true, ERROR_FILE_NOT_FOUND},
      {"NullCommandLine", nullptr, true, ERROR_INVALID_PARAMETER},
      {"NullExitCode", child.data(), false, ERROR_INVALID_PARAMETER},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD exitCode = kUntouched;
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ExecFileAsConsoleUser(c.commandLine, 1, c.withExitCode ? &exitCode : nullptr));
    EXPECT_EQ(::GetLastError(), c.error);
    EXPECT_EQ(exitCode, kUntouched);
  }
  EXPECT_FALSE(FileExists(report)) << "nothing was started (with wait 1 its report would be there)";
}

TEST_F(ConsoleUserTest, LeavesNoHandleOrLibraryBehind) {
  // The test program does not import them; a call loads and releases them.
  ASSERT_FALSE(torvane::test::IsLoaded(L"Userenv.dll"));
  ASSERT_FALSE(torvane::test::IsLoaded(L"Wtsapi32.dll"));
  DWORD exitCode = kUntouched;
  // A first call lets Wine set up what it keeps for the rest of the process's life.
  ASSERT_TRUE(RunAsConsoleUser(ChildCommandLine(L"report", {folder_ / L"first.txt", L"0", L"0"}), 1, &exitCode));

  const HANDLE before = torvane::test::ProbeHandleSlot();
  EXPECT_TRUE(RunAsConsoleUser(ChildCommandLine(L"report", {folder_ / L"waited.txt", L"3", L"0"}), 1, &exitCode));
  const std::wstring unwaited = folder_ / L"unwaited.txt";
  EXPECT_TRUE(RunAsConsoleUser(ChildCommandLine(L"report", {unwaited, L"4", L"0"}), 0, &exitCode));
  std::wstring missing = folder_ / L"missing.exe";
  EXPECT_FALSE(ExecFileAsConsoleUser(missing.data(), 1, &exitCode));
  EXPECT_FALSE(ExecFileAsConsoleUser(nullptr, 1, &exitCode));
  EXPECT_EQ(torvane::test::ProbeHandleSlot(), before) << "a handle was left open";

  EXPECT_FALSE(torvane::test::IsLoaded(L"Userenv.dll"));
  EXPECT_FALSE(torvane::test::IsLoaded(L"Wtsapi32.dll"));
  EXPECT_TRUE(torvane::test::WaitForFile(unwaited));
}

// ---------------------------------------------------------------------------------------------
// Renamed copies of this program with their own DLL load orders under Wine.

std::wstring CopyName(const wchar_t* what) {
  return L"PT" + std::to_wstring(::GetCurrentProcessId()) + what + L".exe";
}

TEST(ConsoleUserLibraries, AMissingSystemLibraryFailsTheCall) {
  if (!torvane::test::RunningUnderWine()) GTEST_SKIP() << "DLLs can be disabled per program only under Wine";
  const TempFolder folder;
  for (const wchar_t* library : {L"wtsapi32", L"userenv"}) {
    SCOPED_TRACE(Utf8(library));
    const torvane::test::ProgramCopy copy(folder.path(), CopyName(library), {{library, L""}});
    const KeyValues result = copy.ConsoleCall(1, ChildCommandLine(L"report", {folder / L"never.txt", L"5", L"0"}));
    EXPECT_EQ(result, (KeyValues{{"result", "0"},
                              {"exit", std::to_string(kUntouched)},
                              {"error", std::to_string(ERROR_MOD_NOT_FOUND)},
                              {"userenv", "0"},
                              {"wtsapi32", "0"},
                              {"journal", "0"}}));
  }
  EXPECT_FALSE(FileExists(folder / L"never.txt"));
}

TEST(ConsoleUserLibraries, IgnoresLibrariesPlantedBesideTheProgram) {
  if (!torvane::test::RunningUnderWine()) GTEST_SKIP() << "load orders can be set per program only under Wine";
  const TempFolder folder;
  // Ours under the system libraries' names, and a load order that prefers a DLL beside the
  // program, as Windows does for a library that is not a known DLL.
  for (const wchar_t* name : {L"userenv.dll", L"wtsapi32.dll"}) {
    folder.CopyIn(torvane::test::SelfFolder() + L"planted.dll", name);
  }
  const std::wstring program = CopyName(L"P");
  const torvane::test::ProgramCopy copy(folder.path(), program,
                                        {{L"userenv", L"native,builtin"}, {L"wtsapi32", L"native,builtin"}});

  const std::wstring report = folder / L"child.txt";
  KeyValues result = copy.ConsoleCall(1, ChildCommandLine(L"report", {report, L"42", L"0"}), true);
  result.erase("error");  // whatever a successful call left
  EXPECT_EQ(result, (KeyValues{{"result", "1"}, {"exit", "42"}, {"userenv", "0"}, {"wtsapi32", "0"}, {"journal", "0"}}))
      << "the call must not load the planted DLLs";
  EXPECT_TRUE(FileExists(report));

  // The control: by the plain names, the same program takes the planted DLLs. (The loader
  // names a module as it was asked for, so letter case is not compared.)
  std::string journal = torvane::test::ReadFileBytes(folder / L"planted.journal");
  std::string name = Utf8(program);
  for (std::string* text : {&journal, &name}) {
    for (char& c : *text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_EQ(torvane::test::SplitLines(journal), (std::vector<std::string>{"loaded as=userenv.dll process=" + name,
                                                                          "loaded as=wtsapi32.dll process=" + name}));
}

}  // namespace
