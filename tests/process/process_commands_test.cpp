// "tvupgrade console-run" and "tvupgrade shell-run" run for real from the bin folder (beside the
// product libraries' stand-ins that tvupgrade.exe needs to start), judged by the exit code, the
// one line they print and what their children leave.
#include "base/unique_resource.h"
#include "tests/process/document_type.h"
#include "tests/process/process_roles.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torvane::test::TempFolder;
using torvane::test::ToolRun;

constexpr DWORD kStarted = 0;
constexpr DWORD kFailed = 1;
constexpr DWORD kUsage = 2;

class ProcessCommandsTest : public testing::Test {
 protected:
  // Runs tvupgrade.exe again (a bounded number of times) when Wine lost the start of the
  // process it launched.
  ToolRun Run(const std::vector<std::wstring>& args) {
    const std::string lostStart = "failed: " + std::to_string(torvane::test::kWineLostStartError) + " ";
    const std::wstring tool = torvane::test::SelfFolder() + L"tvupgrade.exe";
    ToolRun run;
    torvane::test::RetryWhileWineLosesTheStart(L"the program started by " + tool, [&] {
      run = torvane::test::RunTool(tool, args, folder_.path());
      return run.out.starts_with(lostStart);
    });
    return run;
  }
  std::wstring ChildLine(const wchar_t* report, const wchar_t* exitCode, const std::wstring& release = L"") {
    std::vector<std::wstring> args = {folder_ / report, exitCode, L"0"};
    if (!release.empty()) args.push_back(release);
    return torvane::test::ChildCommandLine(L"report", args);
  }

  TempFolder folder_;
};

TEST_F(ProcessCommandsTest, ReportTheExitCodeOrWhyTheyFailed) {
  const torvane::test::DocumentType type;
  ASSERT_TRUE(type.registered());
  folder_.WriteFile(L"sample.tvdoc", "9");
  const std::wstring missing = folder_ / L"missing.exe";
  struct Case {
    const char* name;
    std::vector<std::wstring> args;
    DWORD exitCode;
    std::string line;
  };
  const Case cases[] = {
      {"ConsoleRunWaits", {L"console-run", L"1", ChildLine(L"console.txt", L"42")}, kStarted, "started: exit code 42"},
      {"ConsoleRunMissingProgram",
       {L"console-run", L"1", torvane::test::Quote(missing) + L" /x"},
       kFailed,
       "failed: 2 " + torvane::test::SystemText(ERROR_FILE_NOT_FOUND)},
      {"ShellRunDocument", {L"shell-run", folder_ / L"sample.tvdoc", L"tvcheck", L"alpha", L"1"}, kStarted,
       "started: exit code 9"},
      {"ShellRunMissingFile", {L"shell-run", missing, L"open", L"", L"1"}, kFailed,
       "failed: 2 " + torvane::test::SystemText(ERROR_FILE_NOT_FOUND)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.line + "\n");
    EXPECT_EQ(run.err, "");
  }
  EXPECT_TRUE(torvane::test::FileExists(folder_ / L"console.txt"));
  EXPECT_EQ(torvane::test::ReadKeyValues(folder_ / L"sample.tvdoc.report").at("parameters"), "alpha");
}

TEST_F(ProcessCommandsTest, WithoutWaitingTheChildIsStillRunning) {
  const std::wstring eventName = L"torvane-process-test-" + std::to_wstring(::GetCurrentProcessId()) + L"-tool";
  const torvane::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
  ASSERT_TRUE(release);
  const ToolRun run = Run({L"console-run", L"255", ChildLine(L"running.txt", L"3", eventName)});
  EXPECT_EQ(run.exitCode, kStarted);
  EXPECT_EQ(run.out, "started: still running (259)\n");
  ::SetEvent(release.get());
  EXPECT_TRUE(torvane::test::WaitForFile(folder_ / L"running.txt"));
}

TEST_F(ProcessCommandsTest, WrongArgumentsPrintTheUsage) {
  const std::vector<std::wstring> cases[] = {
      {L"console-run", L"x", L"cmd.exe"},
      {L"console-run", L"256", L"cmd.exe"},
      {L"console-run", L"1"},
      {L"shell-run", L"a.exe", L"open", L""},
      {L"shell-run", L"a.exe", L"open", L"", L"1x"},
  };
  for (const std::vector<std::wstring>& args : cases) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, kUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("usage:\n")) << run.err;  // the text itself: tools suite
  }
}

}  // namespace
