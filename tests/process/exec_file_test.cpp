#include "process/exec_file.h"

#include "base/unique_resource.h"

#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using torvane::test::ChildCommandLine;
using torvane::test::FileExists;
using torvane::test::LogEntry;
using torvane::test::TempFolder;
using Lines = std::vector<LogEntry>;

// Child role: sleeps `ms`, then creates the file `marker` and exits with 0.
int SleepThenMark(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 2;
  ::Sleep(static_cast<DWORD>(_wtoi(args[0].c_str())));
  HANDLE file = ::CreateFileW(args[1].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 3;
  ::CloseHandle(file);
  return 0;
}
const torvane::test::ChildRole kSleepThenMarkRole(L"sleep-then-mark", &SleepThenMark);

// Child role: waits (bounded) for the named event `name`, then creates `marker`.
int WaitThenMark(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 2;
  HANDLE event = ::CreateEventW(nullptr, TRUE, FALSE, args[0].c_str());
  if (event == nullptr) return 3;
  const DWORD waited = ::WaitForSingleObject(event, 120000);
  ::CloseHandle(event);
  if (waited != WAIT_OBJECT_0) return 4;
  return SleepThenMark({L"0", args[1]});
}
const torvane::test::ChildRole kWaitThenMarkRole(L"wait-then-mark", &WaitThenMark);

bool WaitForFile(const std::wstring& path) {
  for (int attempt = 0; attempt < 1200 && !FileExists(path); ++attempt) ::Sleep(100);
  return FileExists(path);
}

class ExecFileTest : public testing::Test {
 protected:
  torvane::test::LogFolder logs_;
  TempFolder folder_;
};

TEST_F(ExecFileTest, WaitOneReturnsAfterTheChildHasEnded) {
  const std::wstring marker = folder_ / L"done";
  std::wstring command = ChildCommandLine(L"sleep-then-mark", {L"1500", marker});
  bool ran = false;
  torvane::test::RepeatWhileWineLosesTheStart([&] { ran = ExecFile(std::wstring(command).data(), 1); });
  ASSERT_TRUE(ran);
  EXPECT_TRUE(FileExists(marker)) << "the child writes the marker just before it ends";
  EXPECT_EQ(torvane::test::ReadLogEntries(), (Lines{{L"ExecFile", L"Entry"},
                                                    {L"ExecFile", command},
                                                    {L"ExecFile", L"Before WaitForSingleObject"},
                                                    {L"ExecFile", L"After WaitForSingleObject"},
                                                    {L"ExecFile", L"Exit"}}));
}

TEST_F(ExecFileTest, OtherWaitValuesReturnAtOnce) {
  for (const int wait : {0, 2, -1}) {
    SCOPED_TRACE(wait);
    const std::wstring marker = folder_ / (L"done" + std::to_wstring(wait + 1));
    const std::wstring eventName = L"torvane-test-release-" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
                                   std::to_wstring(wait + 1);
    const torvane::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, eventName.c_str()));
    ASSERT_TRUE(release);

    std::wstring command = ChildCommandLine(L"wait-then-mark", {eventName, marker});
    bool ran = false;
    torvane::test::RepeatWhileWineLosesTheStart([&] { ran = ExecFile(std::wstring(command).data(), wait); });
    ASSERT_TRUE(ran);
    // The child cannot have finished: it is still waiting for us.
    EXPECT_FALSE(FileExists(marker));
    ::SetEvent(release.get());
    EXPECT_TRUE(WaitForFile(marker)) << "the child was started and ran on";

    EXPECT_EQ(torvane::test::ReadLogEntries(),
              (Lines{{L"ExecFile", L"Entry"}, {L"ExecFile", command}, {L"ExecFile", L"Exit"}}));
  }
}

TEST_F(ExecFileTest, FailuresAreLoggedOnce) {
  EXPECT_FALSE(ExecFile(nullptr, 1));
  std::wstring missing = folder_ / L"missing.exe /silent";
  EXPECT_FALSE(ExecFile(missing.data(), 1));
  EXPECT_EQ(torvane::test::ReadLogEntries(), (Lines{{L"ExecFile", L"Entry"},
                                                    {L"ExecFile", L"NULL parameter received"},
                                                    {L"ExecFile", L"Entry"},
                                                    {L"ExecFile", missing},
                                                    {L"ExecFile", L"CreateProcess failed for : (2)"}}));
}

}  // namespace
