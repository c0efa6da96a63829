// Installations refused where nothing else reaches: the event's name taken by another kind of
// object (576) and a downloaded service pack that someone else holds open (602). (A module folder
// out of reach, 572 and 521, is module_folder_out_of_reach_test.sh: only a program started from
// the Linux side can run from there.)
#include "tests/install/install_setting.h"

#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/standin_pause.h"
#include "upgrade/download.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace torvane::test::install {
namespace {

// Child role "inet-download <url> <local path>": one INET_DownloadFile2 call; prints "code=<n>"
// (0 when it succeeded) and exits with it. Run by module_folder_out_of_reach_test.sh from a
// module folder out of reach, where a Linux shell sees only the exit code's low byte.
int InetDownloadOnce(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 2;
  DWORD code = 0;
  if (!INET_DownloadFile2(args[0].c_str(), args[1].c_str(), &code) && code == 0) code = 1;
  std::printf("code=%lu\n", static_cast<unsigned long>(code));
  return static_cast<int>(code);
}
const ChildRole kInetDownloadOnce(L"inet-download", &InetDownloadOnce);

enum class Obstacle {
  MutexNamedLikeTheEvent,  // a mutex "Global\torva": the event of that name cannot be created
  ServicePackHeldOpen,     // another process opens the downloaded service pack without sharing
};

struct RefusalRow {
  const char* name;
  Obstacle obstacle;
  DWORD code;
  const char* meaning;
  Lines tail;  // the driver's last lines
};

void PrintTo(const RefusalRow& row, std::ostream* out) { *out << row.name; }

class InstallRefusal : public InstallTest, public testing::WithParamInterface<RefusalRow> {};

TEST_P(InstallRefusal, CodeLinesAndWhatStays) {
  const RefusalRow& row = GetParam();
  const std::wstring base = publish_.ServicePack(L"refused" + std::to_wstring(static_cast<int>(row.obstacle)),
                                                 SelfFolder() + kServicePack, kServicePack);
  ModuleFolder folder;

  unique_handle mutex;
  if (row.obstacle == Obstacle::MutexNamedLikeTheEvent) {
    mutex.reset(::CreateMutexW(nullptr, FALSE, L"Global\\torva"));
    ASSERT_TRUE(mutex);
  }
  std::optional<StandinPause> arrival;
  if (row.obstacle == Obstacle::ServicePackHeldOpen) {
    arrival.emplace(L"held");
    folder.WriteFile(L"kovrasm.standin.ini", "[kovrasm]\r\npause_after=" + Narrow(kServicePack) +
                                                 "\r\npause_event=" + arrival->narrowName() + "\r\n");
  }
  const std::set<std::wstring> before = folder.Files();

  RunResult run;
  unique_hfile holder;  // the other process's hold, here this test's own
  RepeatWhileWineLosesTheStart([&] {
    folder.ClearRunTraces();
    holder.reset();
    if (arrival) arrival->Reset();
    StartedRun started(folder, {L"install", base, DeadUrl(L"")});
    if (arrival && arrival->WaitReached([&] { return started.Ended(); })) {
      holder.reset(::CreateFileW((folder / kServicePack).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                 FILE_ATTRIBUTE_NORMAL, nullptr));
      EXPECT_TRUE(holder) << "the service pack did not open: " << ::GetLastError();
      arrival->Go();
    }
    run = started.Finish();
  });

  EXPECT_EQ(run.exitCode, row.code);
  EXPECT_EQ(run.out,
            "install: error " + std::to_string(row.code) + " (" + row.meaning + "); see tvupgrade log --tail 30\n");
  const Lines driver = LinesOf(ReadLogEntries(), kDriver);
  ASSERT_GE(driver.size(), row.tail.size() + 1);
  EXPECT_EQ(driver.front(), (LogEntry{kDriver, L"start."}));
  EXPECT_EQ(Lines(driver.end() - static_cast<std::ptrdiff_t>(row.tail.size()), driver.end()), row.tail);

  // The clean-up removes the descriptor; the held service pack cannot go while it is held.
  std::set<std::wstring> expected = before;
  if (row.obstacle == Obstacle::ServicePackHeldOpen) expected.insert(kServicePack);
  EXPECT_EQ(folder.Files(), expected);
  EXPECT_FALSE(FileExists(folder / kSpJournal)) << "the service pack ran";
  holder.reset();
  mutex.reset();
  EXPECT_FALSE(EventHeld());
}

const RefusalRow kRefusalRows[] = {
    {"MutexNamedLikeTheEvent", Obstacle::MutexNamedLikeTheEvent, 576, "the installation event could not be created",
     {{kDriver, L"CreateEventEx failed."}}},
    {"ServicePackHeldOpen", Obstacle::ServicePackHeldOpen, 602, "the file does not open",
     {{kDriver, L"DownloadTARNSPServicePack successful."},
      {kDriver, L"The service-pack file cannot be held open : (32)"}}},
};

INSTANTIATE_TEST_SUITE_P(Obstacles, InstallRefusal, testing::ValuesIn(kRefusalRows),
                         [](const testing::TestParamInfo<RefusalRow>& item) { return std::string(item.param.name); });

}  // namespace
}  // namespace torvane::test::install
