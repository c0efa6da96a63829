// Installations that succeed: `tvupgrade install` downloads the descriptor and the sample
// service pack from the loopback build server, verifies it, runs it and waits for it.
#include "tests/install/install_setting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cwctype>
#include <string>
#include <vector>

namespace torvane::test::install {
namespace {

const std::wstring kDescriptor = L"torva.ini";

std::wstring WithSlash(const std::wstring& url) { return url.ends_with(L'/') ? url : url + L"/"; }

// The whole log of an installation whose first URL delivers both files and whose service pack
// (the sample, which writes the build-number file and so logs GetModulePath's lines) runs.
Lines SuccessfulInstall(const std::wstring& first, const std::wstring& second, const std::wstring& folder,
                        const std::wstring& name, bool sameUrls = false) {
  const std::wstring f = WithSlash(first);
  const std::wstring s = WithSlash(second);
  const std::wstring commandLine = CommandLine(folder, name);
  Lines lines = {{kDriver, L"start."}};
  if (sameUrls) lines.push_back({kDriver, L"both URLS are same."});
  // The reboot check and then the driver itself ask for the module folder; between them the
  // publisher policy is read, and there is none.
  lines.insert(lines.end(), {{L"GetModulePath", L"Entry"},
                             {L"GetModulePath", L"Exit"},
                             {L"ReadPublisherPolicy", L"No publisher is pinned: service packs run without a signature check."},
                             {L"GetModulePath", L"Entry"},
                             {L"GetModulePath", L"Exit"}});
  for (const Lines& part : {DownloadCall(f + kDescriptor, s + kDescriptor, folder + kDescriptor),
                            DirectDownload(f + kDescriptor, folder + kDescriptor),
                            Lines{{kDriver, L"DownloadTARNSPServicePack successful."},
                                  {L"GetServicePackName", L"start."},
                                  {L"GetServicePackName", L"end."}},
                            DownloadCall(f + name, s + name, folder + name), DirectDownload(f + name, folder + name),
                            VerifiedAndRun(commandLine)}) {
    lines.insert(lines.end(), part.begin(), part.end());
  }
  return lines;
}

// The service pack's record; it cannot rename its own file while the installer holds it.
std::string SpJournal(const std::wstring& commandLine) {
  return "cmdline=" + Narrow(commandLine) + "\r\ncwd=C:\\\r\ninstallation=held\r\nself_rename=refused(32)\r\n";
}

UINT BuildNumberIn(const ModuleFolder& folder) {
  return ::GetPrivateProfileIntW(L"ServicePack", L"Build", 0, (folder / L"tarnbldn.ini").c_str());
}

class InstallSuccess : public InstallTest {};

TEST_F(InstallSuccess, InstallsRunsAndLeavesBothFiles) {
  const std::wstring sample = SelfFolder() + kServicePack;
  const std::wstring base = publish_.ServicePack(L"ok", sample, kServicePack);
  ModuleFolder folder;
  // The set-up program's exit code means nothing to the installation.
  folder.WriteFile(L"spsample.standin.ini", "[spsample]\r\nbuild=815\r\nexit_code=1603\r\n");
  const std::set<std::wstring> before = folder.Files();

  // The first URL without its trailing slash gets one, the second with it gets no second one;
  // the second is only logged, the first delivers.
  const std::wstring first = base.substr(0, base.size() - 1);
  const std::wstring second = DeadUrl(L"mirror/");
  const std::size_t mark = publish_.Mark();
  const RunResult run = folder.Install(first, second);

  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, "installed the service pack\n");
  ExpectSameLines(ReadLogEntries(), SuccessfulInstall(first, second, folder.path(), kServicePack));
  EXPECT_EQ(publish_.RequestsSince(mark),
            (std::vector<std::string>{"GET /ok/torva.ini 200", "GET /ok/spsample.exe 200"}));

  // The service pack ran once, with the installation marked, from the installer's current
  // folder, and could not write to its own file.
  EXPECT_EQ(ReadFileBytes(folder / kSpJournal), SpJournal(CommandLine(folder.path(), kServicePack)));
  EXPECT_EQ(BuildNumberIn(folder), 815u);

  // The descriptor and the service pack stay, as published.
  std::set<std::wstring> expected = before;
  expected.insert({L"torva.ini", L"spsample.exe", L"tarnbldn.ini"});
  EXPECT_EQ(folder.Files(), expected);
  EXPECT_EQ(ReadFileBytes(folder / kDescriptor), ReadFileBytes(publish_.Path(L"ok", kDescriptor)));
  EXPECT_EQ(ReadFileBytes(folder / kServicePack), ReadFileBytes(sample));
  EXPECT_FALSE(EventHeld());
}

// Whoever can open the log for reading can take its append lock and keep it. Held for the whole
// installation, it delays each line a little but stops nothing: the service pack is installed and
// run and every line is written. The 30 s bound only shows that nothing hangs.
TEST_F(InstallSuccess, AppendLockHeldForTheWholeRunStopsNothing) {
  const std::wstring base = publish_.ServicePack(L"locked", SelfFolder() + kServicePack, kServicePack);
  ModuleFolder folder;
  const std::wstring second = DeadUrl(L"mirror/");
  RunResult run;
  ULONGLONG took = 0;
  RepeatWhileWineLosesTheStart([&] {
    folder.ClearRunTraces();
    AppendLock log(kLogFile);
    log.Take();
    const ULONGLONG start = ::GetTickCount64();
    StartedRun started(folder, {L"install", base, second});
    while (!started.Ended() && ::GetTickCount64() - start < 30000) ::Sleep(10);
    took = ::GetTickCount64() - start;
    EXPECT_TRUE(started.Ended()) << "the installation hangs on the log's append lock";
    run = started.Finish();
  });
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, "installed the service pack\n");
  const Lines lines = ReadLogEntries();
  ExpectSameLines(lines, SuccessfulInstall(base, second, folder.path(), kServicePack));
  EXPECT_EQ(ReadFileBytes(folder / kSpJournal), SpJournal(CommandLine(folder.path(), kServicePack)));
  std::printf("note: with the append lock held the installation of %zu lines took %llu ms\n", lines.size(),
              static_cast<unsigned long long>(took));
}

// The installer's two calls of the event-name mapping and the service pack's test, in order.
TEST_F(InstallSuccess, MarksTheInstallationUnderTheGlobalName) {
  const std::wstring base = publish_.ServicePack(L"named", SelfFolder() + kServicePack, kServicePack);
  ModuleFolder folder;
  ASSERT_EQ(folder.Install(base, DeadUrl(L"")).exitCode, 0u);
  std::vector<std::string> mappings;
  for (const std::string& line : folder.Journal(L"dastrel.journal")) {
    if (line.starts_with("MapInstallationEventName")) mappings.push_back(line);
  }
  const std::string declined = "MapInstallationEventName name=Global\\torva capacity=512 result=0 mapped=- caller=";
  EXPECT_EQ(mappings, (std::vector<std::string>{declined + "tvupgrade.exe", declined + "tvupgrade.exe",
                                                declined + "spsample.exe"}));
}

// Base URLs that differ only in letter case or a trailing slash are one location: the second is
// never offered to the downloads, though the log shows its buffer.
TEST_F(InstallSuccess, SameUrlsUpToCaseAndSlashUseOnlyTheFirst) {
  const std::wstring base = publish_.ServicePack(L"same", SelfFolder() + kServicePack, kServicePack);
  const std::wstring first = base.substr(0, base.size() - 1);  // http://127.0.0.1:<port>/same
  std::wstring second = base;                                  // http://127.0.0.1:<port>/SAME/
  for (std::size_t i = second.rfind(L"same"); i < second.size(); ++i) {
    second[i] = static_cast<wchar_t>(towupper(second[i]));
  }

  ModuleFolder folder;
  std::size_t mark = publish_.Mark();
  RunResult run = folder.Install(first, second);
  EXPECT_EQ(run.exitCode, 0u);
  ExpectSameLines(ReadLogEntries(), SuccessfulInstall(first, second, folder.path(), kServicePack, /*sameUrls=*/true));
  EXPECT_EQ(publish_.RequestsSince(mark),
            (std::vector<std::string>{"GET /same/torva.ini 200", "GET /same/spsample.exe 200"}));

  // The server's paths are case-sensitive: a first URL that fails is not followed by the second,
  // which would have delivered.
  ModuleFolder other;
  mark = publish_.Mark();
  run = other.Install(WithSlash(second), first);
  EXPECT_EQ(run.exitCode, 581u);
  const std::wstring upper = WithSlash(second) + kDescriptor;
  Lines expected = {{kDriver, L"start."}, {kDriver, L"both URLS are same."}};
  const Lines call = DownloadCall(upper, WithSlash(first) + kDescriptor, other / kDescriptor);
  expected.insert(expected.end(), call.begin(), call.end());
  expected.push_back({kDriver, L"DownloadTARNSPServicePack failed."});
  ExpectSameLines(LinesOf(ReadLogEntries(), kDriver), expected);
  EXPECT_EQ(LinesOf(ReadLogEntries(), L"DownloadTARNSPServicePack"),
            (Lines{{L"DownloadTARNSPServicePack", L"start."},
                   {L"DownloadTARNSPServicePack", L"calling INET_DownloadFile2 1."},
                   {L"DownloadTARNSPServicePack", L"INET_DownloadFile2 1 failed."}}));
  const std::string asked = "GET " + RequestPath(upper) + " 404";
  EXPECT_EQ(publish_.RequestsSince(mark), (std::vector<std::string>{asked, asked}));  // direct, then without proxy
}

// The limits of the 512-unit buffers, reached exactly: a set-up command line of 511 characters
// and a service-pack URL of 511 characters both work (one more fails: the failure table).
TEST_F(InstallSuccess, FitsEveryBufferToTheLastCharacter) {
  struct Case {
    const char* name;
    std::size_t folderLength;   // 0: any
    std::size_t baseUrlLength;  // 0: as published
    const wchar_t* file;
  };
  const Case cases[] = {
      // 240 + 10 + " /silent \"" + 240 + "nemrik.ini\"" = 511
      {"CommandLineOf511", 240, 0, L"sp1234.exe"},
      // the base URL of 502 with "torva.ini" and with "sp123.exe" makes 511
      {"ServicePackUrlOf511", 0, 502, L"sp123.exe"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring folderName = Widen(c.name);
    std::wstring base = publish_.ServicePack(folderName, SelfFolder() + kServicePack, c.file);
    // Empty path segments reach the same server folder and make the URL as long as wanted.
    if (c.baseUrlLength != 0) base.append(c.baseUrlLength - base.size(), L'/');
    ModuleFolder folder({.length = c.folderLength});
    const RunResult run = folder.Install(base, DeadUrl(L""));
    EXPECT_EQ(run.exitCode, 0u) << run.out;
    const std::wstring commandLine = CommandLine(folder.path(), c.file);
    EXPECT_EQ(ReadFileBytes(folder / kSpJournal), SpJournal(commandLine));
    if (c.folderLength != 0) {
      EXPECT_EQ(commandLine.size(), 511u);
    }
    if (c.baseUrlLength != 0) {
      EXPECT_EQ((base + c.file).size(), 511u);
    }
  }
}

// A module folder whose name holds a blank. Where the folder keeps the blank in its short form
// (a volume without short names) the program's path is quoted; Wine gives every such folder a
// short name without blanks, so here the command line is the plain one of the short form.
TEST_F(InstallSuccess, ModuleFolderWithABlank) {
  const std::wstring base = publish_.ServicePack(L"blank", SelfFolder() + kServicePack, kServicePack);
  ModuleFolder folder({.subfolder = L"Agent Folder"});
  // A program named by the path's first word must never be the one that runs.
  const std::wstring decoy = folder.path().substr(0, folder.path().find(L"Agent Folder")) + L"Agent.exe";
  ASSERT_TRUE(::CopyFileW((SelfFolder() + kServicePack).c_str(), decoy.c_str(), FALSE));

  WCHAR shortForm[MAX_PATH] = {};
  ASSERT_NE(::GetShortPathNameW(folder.path().c_str(), shortForm, MAX_PATH), 0u);
  const std::wstring moduleFolder = shortForm;
  const bool keepsBlank = moduleFolder.find(L' ') != std::wstring::npos;
  if (!keepsBlank) std::fprintf(stderr, "note: the short form of the module folder has no blank here\n");
  const std::wstring program = moduleFolder + kServicePack;
  const std::wstring commandLine = keepsBlank ? L"\"" + program + L"\" /silent \"" + moduleFolder + L"nemrik.ini\""
                                              : CommandLine(moduleFolder, kServicePack);

  EXPECT_EQ(folder.Install(base, DeadUrl(L"")).exitCode, 0u);
  const Lines driver = LinesOf(ReadLogEntries(), kDriver);
  ASSERT_GE(driver.size(), 2u);
  EXPECT_EQ(driver[driver.size() - 2].message, L"EXE Launch Param : " + commandLine);
  EXPECT_EQ(ReadFileBytes(folder / kSpJournal), SpJournal(commandLine));
  EXPECT_FALSE(FileExists(decoy.substr(0, decoy.size() - 9) + kSpJournal)) << "the decoy ran";
}

// The file that runs is the file that was verified: from the check until the program has ended
// nobody can write, replace, rename or delete it. The run is looked at twice: once the check has
// ended, and while the program runs (the sample stops at its pause point until the test lets it
// go on).
TEST_F(InstallSuccess, HoldsTheVerifiedFileUntilTheProgramHasEnded) {
  const std::wstring base = publish_.ServicePack(L"hold", SelfFolder() + kServicePack, kServicePack);
  ModuleFolder folder;
  const std::wstring file = folder / kServicePack;

  // The service pack stops while it runs until the test lets it go, so from the check on the
  // driver cannot get past ExecFile's wait.
  const std::vector<std::wstring> pauses = {L"CheckFileConsistency end.", L"ExecFile Before WaitForSingleObject"};
  std::vector<ChangeAttempts> seen;
  const RunResult run = InstallTryingToChange(folder, base, pauses, file, {}, &seen);

  EXPECT_EQ(run.exitCode, 0u);
  ASSERT_EQ(seen.size(), pauses.size());
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(pauses[i]));
    EXPECT_EQ(seen[i].write, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(seen[i].deleteAccess, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(seen[i].rename, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(ReadFileBytes(folder / kSpJournal), SpJournal(CommandLine(folder.path(), kServicePack)));
  // Once the installation is over, the file is an ordinary file again.
  const ChangeAttempts after = TryToChange(file);
  EXPECT_EQ(after.write, 0u);
  EXPECT_EQ(after.deleteAccess, 0u);
  EXPECT_EQ(after.rename, 0u);
  EXPECT_FALSE(EventHeld());
}

}  // namespace
}  // namespace torvane::test::install
