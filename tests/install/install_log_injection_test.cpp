// Text from outside reaches the log: the base URLs are logged as given. A URL that carries CR LF
// and a forged line behind it still gives one line each time it is logged, the CR LF written as
// "??", and no line that the installation did not write.
#include "tests/install/install_setting.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace torvane::test::install {
namespace {

// The forged line: a well-formed "end." of the driver, as a reader of the log would take it.
const std::wstring kForged = L"21:51:13:00000A1C  torvane.exe InstallTARNSPEx end.";

class InstallLogInjection : public InstallTest {};

TEST_F(InstallLogInjection, UrlWithCrLfGivesOneLineWithQuestionMarks) {
  ModuleFolder folder;
  // Nothing listens there: the installation fails at the download, after logging the URL.
  const std::wstring dead = DeadUrl(L"");
  const std::wstring first = dead + L"sp\r\n" + kForged + L"\r\n";
  const RunResult run = folder.Install(first, DeadUrl(L"mirror/"));
  EXPECT_EQ(run.exitCode, 581u);

  // Every physical line has the header of a line the writer composed (ReadLogEntries checks it).
  const Lines log = ReadLogEntries();
  EXPECT_EQ(std::count(log.begin(), log.end(), LogEntry{kDriver, L"end."}), 0) << "a line was forged";
  // The driver logs the descriptor's URL right after "calling DownloadTARNSPServicePack.".
  const std::wstring logged = dead + L"sp??" + kForged + L"??" + L"/torva.ini";
  const Lines driver = LinesOf(log, kDriver);
  const auto calling = std::find(driver.begin(), driver.end(), LogEntry{kDriver, L"calling DownloadTARNSPServicePack."});
  ASSERT_NE(calling, driver.end());
  ASSERT_NE(calling + 1, driver.end());
  EXPECT_EQ(*(calling + 1), (LogEntry{kDriver, logged}));
  for (const LogEntry& entry : log) {
    EXPECT_EQ(entry.message.find_first_of(L"\r\n"), std::wstring::npos) << testing::PrintToString(entry);
  }
}

}  // namespace
}  // namespace torvane::test::install
