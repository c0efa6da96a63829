// The wait rules of the three launchers, one table over them: with wait 1 the call returns once
// the child has ended (with its exit code where the launcher gives one); with any other value
// it returns while the child still runs (the exit code STILL_ACTIVE). Each row also shows that
// the call leaves no handle open. The child signals that it runs and then waits for the test's
// release, so what the call waited for is told by events, not by time.
#include "process/exec_file.h"
#include "process/exec_file_as_console_user.h"
#include "process/shell_execute_and_wait.h"

#include "base/unique_resource.h"
#include "tests/process/process_roles.h"
#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/narrow_text.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using torvane::test::FileExists;
using torvane::test::KeyValues;
using torvane::test::kUntouched;
using torvane::test::LogEntry;
using torvane::test::TempFolder;
using Lines = std::vector<LogEntry>;

constexpr DWORD kBoundMs = 120000;
constexpr DWORD kChildExitCode = 42;

enum class Launcher { ExecFile, ConsoleUser, Shell };

struct WaitRow {
  const char* name;
  Launcher launcher;
  int wait;
  bool waits;                // the call returns only after the child has ended
  const wchar_t* verb = L"open";  // the shell's verb
};
void PrintTo(const WaitRow& row, std::ostream* out) { *out << row.name; }

const WaitRow kRows[] = {
    {"ExecFileWaitsOnOne", Launcher::ExecFile, 1, true},
    {"ExecFileZero", Launcher::ExecFile, 0, false},
    {"ExecFileTwo", Launcher::ExecFile, 2, false},
    {"ExecFileMinusOne", Launcher::ExecFile, -1, false},
    {"ConsoleUserWaitsOnOne", Launcher::ConsoleUser, 1, true},
    {"ConsoleUserZero", Launcher::ConsoleUser, 0, false},
    {"ConsoleUserTwo", Launcher::ConsoleUser, 2, false},
    {"ConsoleUser255", Launcher::ConsoleUser, 255, false},
    {"ShellWaitsOnOne", Launcher::Shell, 1, true},
    {"ShellEmptyVerbIsTheDefaultAction", Launcher::Shell, 1, true, L""},
    {"ShellZero", Launcher::Shell, 0, false},
    {"ShellTwo", Launcher::Shell, 2, false},
};

struct Call {
  bool result = false;
  DWORD exitCode = kUntouched;
};

// The launcher of `row`, started on a thread of its own so that the test can see whether it
// returned while the child waits.
class LauncherThread {
 public:
  LauncherThread(const WaitRow& row, const std::wstring& parameters) : row_(row), parameters_(parameters) {
    thread_.reset(::CreateThread(nullptr, 0, &Run, this, 0, nullptr));
  }
  LauncherThread(const LauncherThread&) = delete;
  LauncherThread& operator=(const LauncherThread&) = delete;
  ~LauncherThread() { Join(); }

  bool started() const { return thread_.is_valid(); }
  HANDLE handle() const { return thread_.get(); }
  bool Returned() const { return ::WaitForSingleObject(thread_.get(), 0) == WAIT_OBJECT_0; }
  // Waits (bounded) for the call's return.
  bool Join() { return !thread_ || ::WaitForSingleObject(thread_.get(), kBoundMs) == WAIT_OBJECT_0; }
  const Call& call() const { return call_; }

 private:
  static DWORD WINAPI Run(void* self) {
    static_cast<LauncherThread*>(self)->Launch();
    return 0;
  }
  void Launch() {
    const std::wstring self = torvane::test::SelfPath();
    const std::wstring commandLine = torvane::test::Quote(self) + L" " + parameters_;
    switch (row_.launcher) {
      case Launcher::ExecFile:
        // A lost start is repeated by the caller, which sees it in the log.
        call_.result = ExecFile(std::wstring(commandLine).data(), row_.wait);
        break;
      case Launcher::ConsoleUser:
        call_.result = torvane::test::LaunchWhileWineLosesTheStart(self, [&] {
          std::wstring writable = commandLine;
          return ExecFileAsConsoleUser(writable.data(), static_cast<BYTE>(row_.wait), &call_.exitCode);
        });
        break;
      case Launcher::Shell:
        call_.result = torvane::test::LaunchWhileWineLosesTheStart(self, [&] {
          return ShellExecuteAndWait(self.c_str(), row_.verb, parameters_.c_str(), SW_SHOWNORMAL,
                                     static_cast<BYTE>(row_.wait), &call_.exitCode);
        });
        break;
    }
  }

  const WaitRow row_;
  const std::wstring parameters_;
  Call call_;
  torvane::unique_handle thread_;
};

class WaitRules : public testing::TestWithParam<WaitRow> {
 protected:
  // One call per launcher first, on a thread, with a log and a named event: the shell, the
  // console user's session, the log writer and the named objects set up what they keep for the
  // rest of the process's life, which is no leak.
  static void SetUpTestSuite() {
    const torvane::test::LogFolder logs;  // the log writer's first line, too
    const TempFolder folder;
    // The first named object opens the folder of named objects, which stays open.
    const torvane::unique_handle named(::CreateEventW(
        nullptr, TRUE, FALSE, (L"torvane-wait-rules-" + std::to_wstring(::GetCurrentProcessId())).c_str()));
    DWORD exitCode = kUntouched;
    const std::wstring report = folder / L"first.txt";
    std::wstring commandLine = torvane::test::ChildCommandLine(L"report", {report, L"0", L"0"});
    // The process's first thread and its first child, through each launcher.
    const torvane::unique_handle thread(::CreateThread(
        nullptr, 0, [](void* line) -> DWORD { return ExecFile(static_cast<std::wstring*>(line)->data(), 1) ? 0 : 1; },
        &commandLine, 0, nullptr));
    if (thread) ::WaitForSingleObject(thread.get(), kBoundMs);
    ExecFileAsConsoleUser(commandLine.data(), 1, &exitCode);
    const std::wstring self = torvane::test::SelfPath();
    const std::wstring parameters = L"--child report " + torvane::test::Quote(report) + L" 0 0";
    ShellExecuteAndWait(self.c_str(), L"open", parameters.c_str(), SW_SHOWNORMAL, 1, &exitCode);
  }

  std::wstring EventName(const wchar_t* what) const {
    return L"torvane-wait-rules-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + what + L"-" +
           std::to_wstring(++calls_);
  }

  torvane::test::LogFolder logs_;
  TempFolder folder_;
  mutable int calls_ = 0;
};

TEST_P(WaitRules, HoldUntilTheChildEndsOnlyOnOne) {
  const WaitRow& row = GetParam();
  const std::wstring report = folder_ / L"report.txt";
  const HANDLE slotBefore = torvane::test::ProbeHandleSlot();
  std::wstring parameters;
  Call call;
  torvane::test::RepeatWhileWineLosesTheStart([&] {
    ::DeleteFileW(report.c_str());
    const std::wstring startedName = EventName(L"started");
    const std::wstring releaseName = EventName(L"release");
    const torvane::unique_handle started(::CreateEventW(nullptr, TRUE, FALSE, startedName.c_str()));
    const torvane::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
    ASSERT_TRUE(started && release);
    parameters = L"--child started-report " + startedName + L" " + torvane::test::Quote(report) + L" " +
                 std::to_wstring(kChildExitCode) + L" " + releaseName;

    LauncherThread launcher(row, parameters);
    ASSERT_TRUE(launcher.started());
    // Until the child runs or the call returns, whichever comes first.
    const HANDLE either[] = {started.get(), launcher.handle()};
    ::WaitForMultipleObjects(2, either, FALSE, kBoundMs);
    if (::WaitForSingleObject(started.get(), 0) != WAIT_OBJECT_0) {
      ASSERT_TRUE(launcher.Join());
      call = launcher.call();
      if (!call.result) return;  // judged below, unless the log shows that Wine lost the start
      EXPECT_FALSE(row.waits) << "returned before the child ran";
      ASSERT_EQ(::WaitForSingleObject(started.get(), kBoundMs), WAIT_OBJECT_0) << "the child did not start";
    }
    if (row.waits) {
      EXPECT_FALSE(launcher.Returned()) << "returned while the child still waits";
    } else {
      ASSERT_TRUE(launcher.Join()) << "the call did not return while the child waits";
      EXPECT_FALSE(FileExists(report)) << "the child waits for the release";
    }
    ::SetEvent(release.get());
    ASSERT_TRUE(launcher.Join());
    call = launcher.call();
  });

  ASSERT_TRUE(call.result) << ::GetLastError();
  EXPECT_TRUE(torvane::test::WaitForFile(report));
  if (row.waits) {
    EXPECT_TRUE(FileExists(report)) << "the child ended before the call returned";
  }
  if (row.launcher != Launcher::ExecFile) {
    EXPECT_EQ(call.exitCode, row.waits ? kChildExitCode : static_cast<DWORD>(STILL_ACTIVE));
  }
  const KeyValues seen = torvane::test::ReadKeyValues(report);
  ASSERT_TRUE(seen.contains("cmdline"));
  EXPECT_TRUE(seen.at("cmdline").ends_with(torvane::test::Utf8(parameters))) << seen.at("cmdline");

  if (row.launcher == Launcher::ExecFile) {
    const std::wstring commandLine = torvane::test::Quote(torvane::test::SelfPath()) + L" " + parameters;
    Lines expected = {{L"ExecFile", L"Entry"}, {L"ExecFile", commandLine}};
    if (row.waits) {
      expected.insert(expected.end(),
                      {{L"ExecFile", L"Before WaitForSingleObject"}, {L"ExecFile", L"After WaitForSingleObject"}});
    }
    expected.push_back({L"ExecFile", L"Exit"});
    EXPECT_EQ(torvane::test::ReadLogEntries(), expected);
  }
  EXPECT_EQ(torvane::test::ProbeHandleSlot(), slotBefore) << "a handle was left open";
}

INSTANTIATE_TEST_SUITE_P(Launchers, WaitRules, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<WaitRow>& row) { return std::string(row.param.name); });

}  // namespace
