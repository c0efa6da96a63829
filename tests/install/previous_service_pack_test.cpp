// The one existing file of the module folder that a descriptor may name: the service pack of the
// descriptor already there (an installation repeated or retried replaces it). Every other
// existing name is refused (the failure table).
#include "tests/install/install_setting.h"
#include "tests/support/publisher_policy_key.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace torvane::test::install {
namespace {

class PreviousServicePack : public InstallTest {};

// Two builds of one service pack under one name: the second installation replaces the first's
// file and runs the new one.
TEST_F(PreviousServicePack, ARepeatedInstallationReplacesIt) {
  const std::wstring firstBuild = SigningFixture(L"spsample-unsigned.exe");
  const std::wstring secondBuild = SigningFixture(L"spsample-signed.exe");
  ASSERT_NE(ReadFileBytes(firstBuild), ReadFileBytes(secondBuild));
  ModuleFolder folder;

  const std::wstring one = publish_.ServicePack(L"build1", firstBuild, kServicePack);
  ASSERT_EQ(folder.Install(one, DeadUrl(L"")).exitCode, 0u);
  ASSERT_EQ(ReadFileBytes(folder / kServicePack), ReadFileBytes(firstBuild));

  const std::wstring two = publish_.ServicePack(L"build2", secondBuild, kServicePack);
  const std::size_t mark = publish_.Mark();
  const RunResult run = folder.Install(two, DeadUrl(L""));
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_EQ(ReadFileBytes(folder / kServicePack), ReadFileBytes(secondBuild));
  EXPECT_EQ(publish_.RequestsSince(mark),
            (std::vector<std::string>{"GET /build2/torva.ini 200", "GET /build2/spsample.exe 200"}));
  EXPECT_EQ(folder.Journal(kSpJournal).size(), 4u) << "the new build did not run once";
}

// A retry after a run that left the previous descriptor and a file of its name (whatever the
// file holds): the name is the service pack's, and the download replaces the file.
TEST_F(PreviousServicePack, ARetryReplacesAFileThePreviousDescriptorNames) {
  const std::wstring sample = SelfFolder() + kServicePack;
  const std::wstring base = publish_.ServicePack(L"retry", sample, kServicePack);
  ModuleFolder folder;
  folder.WriteFile(L"torva.ini", "[setup64]\r\nfile=SPSAMPLE.EXE\r\nfilelength=00000005\r\n");
  folder.WriteFile(kServicePack, "stale");

  const RunResult run = folder.Install(base, DeadUrl(L""));
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  EXPECT_EQ(ReadFileBytes(folder / kServicePack), ReadFileBytes(sample));
  EXPECT_EQ(ReadFileBytes(folder / L"torva.ini"), ReadFileBytes(publish_.Path(L"retry", L"torva.ini")));
}

}  // namespace
}  // namespace torvane::test::install
