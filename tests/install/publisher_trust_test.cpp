// Installations under a publisher policy in the prefix's real HKEY_LOCAL_MACHINE: the sample
// service pack signed for real (osslsigncode, at build time) by a publisher whose certificate
// chain (root, intermediate, publisher) was made with openssl, by an unrelated publisher,
// unsigned, and changed after signing. The thumbprints the tests pin are sha256sum's of the
// certificates' DER bytes, written down by the build.
#include "tests/install/install_setting.h"
#include "tests/support/publisher_policy_key.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

namespace torvane::test::install {
namespace {

const std::wstring kDescriptor = L"torva.ini";
constexpr const wchar_t* kPolicy = L"ReadPublisherPolicy";
constexpr const wchar_t* kCheck = L"CheckPublisherSignature";

std::wstring Upper(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(std::towupper(c));
  return text;
}

// "AB:CD:..." as a certificate viewer shows a thumbprint.
std::wstring WithColons(const std::wstring& hex) {
  std::wstring out;
  for (std::size_t i = 0; i < hex.size(); i += 2) out += (i == 0 ? L"" : L":") + hex.substr(i, 2);
  return out;
}

// Blanks and tabs around and between groups of eight digits.
std::wstring WithBlanks(const std::wstring& hex) {
  std::wstring out = L"  ";
  for (std::size_t i = 0; i < hex.size(); i += 8) out += hex.substr(i, 8) + (i % 16 == 0 ? L" " : L"\t");
  return out + L" ";
}

std::wstring Thumb(const wchar_t* certificate) { return FixtureThumbprint(certificate); }

// The policy's bytes with `entries`; UTF-16LE throughout.
std::string Bytes(std::wstring_view units) {
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
}

// What the signature check and the run log after the consistency check when the file passes.
Lines CheckedAndRun(const std::wstring& commandLine) {
  Lines lines = VerifiedAndRun(commandLine);
  const auto at = std::find(lines.begin(), lines.end(), LogEntry{L"CheckFileConsistency", L"end."});
  lines.insert(at + 1, {{kCheck, L"start."}, {kCheck, L"end."}});
  return lines;
}

// The service pack's record: it ran once, while the installer held its file.
std::string SpJournal(const std::wstring& commandLine) {
  return "cmdline=" + Narrow(commandLine) + "\r\ncwd=C:\\\r\ninstallation=held\r\nself_rename=refused(32)\r\n";
}

class PublisherTrust : public InstallTest {
 protected:
  PublisherPolicyKey policy_;
};

// ---------------------------------------------------------------------------------------------
// Pinned publishers whose signature holds: the installation runs the service pack.

struct PinnedRow {
  const char* name;
  // The policy's REG_MULTI_SZ bytes.
  std::string (*policy)();
  unsigned pins;  // entries the policy holds
};

const PinnedRow kPinnedRows[] = {
    {"Publisher", [] { return MultiStringBytes({Thumb(L"publisher")}); }, 1},
    {"Intermediate", [] { return MultiStringBytes({Thumb(L"intermediate")}); }, 1},
    {"Root", [] { return MultiStringBytes({Thumb(L"root")}); }, 1},
    {"SeveralOneMatching",
     [] { return MultiStringBytes({Thumb(L"other"), std::wstring(64, L'0'), Thumb(L"intermediate")}); }, 3},
    {"UpperCaseWithColons", [] { return MultiStringBytes({WithColons(Upper(Thumb(L"publisher")))}); }, 1},
    {"BlanksAndTabs", [] { return MultiStringBytes({WithBlanks(Thumb(L"root"))}); }, 1},
    // The list's own terminator may be missing: every entry still ends with its NUL.
    {"WithoutTheListTerminator", [] { return Bytes(Thumb(L"root") + std::wstring(1, L'\0')); }, 1},
    // 65536 bytes, the most a policy may hold: one entry padded with blanks, its NUL and the
    // list's NUL.
    {"Exactly64KiB",
     [] {
       std::wstring entry = Thumb(L"root");
       entry.append(32768 - 2 - entry.size(), L' ');
       return MultiStringBytes({entry});
     },
     1},
};

class PinnedPublisher : public PublisherTrust, public testing::WithParamInterface<PinnedRow> {};

TEST_P(PinnedPublisher, InstallsTheSignedServicePack) {
  const PinnedRow& row = GetParam();
  const std::string bytes = row.policy();
  if (std::string_view(row.name) == "Exactly64KiB") {
    ASSERT_EQ(bytes.size(), 65536u);
  }
  policy_.Set(REG_MULTI_SZ, bytes);
  const std::wstring signedSample = SigningFixture(L"spsample-signed.exe");
  const std::wstring base = publish_.ServicePack(Widen(row.name), signedSample, kServicePack);
  ModuleFolder folder;
  const std::size_t mark = publish_.Mark();
  const RunResult run = folder.Install(base, DeadUrl(L""));

  EXPECT_EQ(run.exitCode, 0u) << run.out;
  const Lines log = ReadLogEntries();
  EXPECT_EQ(LinesOf(log, kPolicy),
            (Lines{{kPolicy, L"Pinned publisher certificates: " + std::to_wstring(row.pins) + L"."}}));
  const std::wstring commandLine = CommandLine(folder.path(), kServicePack);
  const Lines tail = CheckedAndRun(commandLine);
  ASSERT_GE(log.size(), tail.size());
  ExpectSameLines(Lines(log.end() - static_cast<std::ptrdiff_t>(tail.size()), log.end()), tail);
  EXPECT_EQ(ReadFileBytes(folder / kSpJournal), SpJournal(commandLine));
  EXPECT_EQ(ReadFileBytes(folder / kServicePack), ReadFileBytes(signedSample));
  EXPECT_EQ(publish_.RequestsSince(mark), (std::vector<std::string>{"GET /" + std::string(row.name) + "/torva.ini 200",
                                                                    "GET /" + std::string(row.name) + "/spsample.exe 200"}));
  EXPECT_FALSE(EventHeld());
}

INSTANTIATE_TEST_SUITE_P(Rows, PinnedPublisher, testing::ValuesIn(kPinnedRows),
                         [](const testing::TestParamInfo<PinnedRow>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// Service packs that a pinned publisher did not sign: 608, the file deleted, never run.

struct RefusedRow {
  const char* name;
  const wchar_t* pinned;   // the certificate pinned
  const wchar_t* fixture;  // the sample published
  const wchar_t* line;     // the check's level-1 line
};

const RefusedRow kRefusedRows[] = {
    {"OnlyTheOtherPublisherPinned", L"other", L"spsample-signed.exe", L"No certificate of the signer's chain is pinned."},
    {"SignedByTheOtherPublisher", L"root", L"spsample-other.exe", L"No certificate of the signer's chain is pinned."},
    {"Unsigned", L"root", L"spsample-unsigned.exe", L"WinVerifyTrust failed : (800B0100)"},
    // Its descriptor is made for the changed file: length, CRC-32 and MD5 all match.
    {"ChangedAfterSigning", L"publisher", L"spsample-changed.exe", L"WinVerifyTrust failed : (80096010)"},
};

class RefusedServicePack : public PublisherTrust, public testing::WithParamInterface<RefusedRow> {};

TEST_P(RefusedServicePack, IsDeletedAndNeverRuns) {
  const RefusedRow& row = GetParam();
  policy_.Pin({Thumb(row.pinned)});
  const std::wstring base = publish_.ServicePack(Widen(row.name), SigningFixture(row.fixture), kServicePack);
  ModuleFolder folder;
  const std::set<std::wstring> before = folder.Files();
  const std::size_t mark = publish_.Mark();
  const RunResult run = folder.Install(base, DeadUrl(L"mirror/"));

  EXPECT_EQ(run.exitCode, 608u);
  EXPECT_EQ(run.out,
            "install: error 608 (the service pack is not signed by a pinned publisher); see tvupgrade log --tail 30\n");
  const Lines log = ReadLogEntries();
  EXPECT_EQ(LinesOf(log, kCheck), (Lines{{kCheck, L"start."}, {kCheck, row.line}}));
  // The check's line is the last one: the driver adds none, and nothing was started.
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), (LogEntry{kCheck, row.line}));
  EXPECT_EQ(LinesOf(log, L"ExecFile"), Lines{});
  EXPECT_FALSE(FileExists(folder / kSpJournal)) << "the service pack ran";
  EXPECT_EQ(folder.Files(), before);  // the file and the descriptor are gone
  EXPECT_EQ(publish_.RequestsSince(mark), (std::vector<std::string>{"GET /" + std::string(row.name) + "/torva.ini 200",
                                                                    "GET /" + std::string(row.name) + "/spsample.exe 200"}));
  EXPECT_FALSE(EventHeld());
}

INSTANTIATE_TEST_SUITE_P(Rows, RefusedServicePack, testing::ValuesIn(kRefusedRows),
                         [](const testing::TestParamInfo<RefusedRow>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// A policy that is present but cannot be used: 577 before the event, before any request.

struct UnusableRow {
  const char* name;
  DWORD type;
  std::string (*bytes)();
  const wchar_t* line;  // the policy reader's level-1 line
};

const UnusableRow kUnusableRows[] = {
    {"TextInsteadOfAList", REG_SZ, [] { return Bytes(Thumb(L"root") + std::wstring(1, L'\0')); },
     L"TrustedPublishers is not REG_MULTI_SZ (type 1)."},
    {"Binary", REG_BINARY, [] { return std::string(32, '\x5A'); }, L"TrustedPublishers is not REG_MULTI_SZ (type 3)."},
    {"EmptyList", REG_MULTI_SZ, [] { return Bytes(std::wstring(2, L'\0')); }, L"TrustedPublishers holds no entry."},
    {"NoBytes", REG_MULTI_SZ, [] { return std::string(); }, L"TrustedPublishers holds no entry."},
    {"ShortEntry", REG_MULTI_SZ, [] { return MultiStringBytes({Thumb(L"root").substr(1)}); },
     L"TrustedPublishers entry 1 is not 64 hexadecimal digits."},
    {"LongEntry", REG_MULTI_SZ, [] { return MultiStringBytes({Thumb(L"root") + L"0"}); },
     L"TrustedPublishers entry 1 is not 64 hexadecimal digits."},
    {"NotHexadecimal", REG_MULTI_SZ, [] { return MultiStringBytes({L"g" + Thumb(L"root").substr(1)}); },
     L"TrustedPublishers entry 1 is not 64 hexadecimal digits."},
    // A good entry does not make a bad one usable.
    {"SecondEntryMalformed", REG_MULTI_SZ, [] { return MultiStringBytes({Thumb(L"root"), L"root"}); },
     L"TrustedPublishers entry 2 is not 64 hexadecimal digits."},
    // An empty entry ends the list for other readers: nothing may hide behind it.
    {"EmptyEntryBeforeTheEnd", REG_MULTI_SZ, [] { return MultiStringBytes({Thumb(L"root"), L"", Thumb(L"other")}); },
     L"TrustedPublishers entry 2 is not 64 hexadecimal digits."},
    {"Unterminated", REG_MULTI_SZ, [] { return Bytes(Thumb(L"root")); }, L"TrustedPublishers is not terminated."},
    {"OddLength", REG_MULTI_SZ, [] { return MultiStringBytes({Thumb(L"root")}) + "0"; },
     L"TrustedPublishers is not terminated."},
    {"LargerThan64KiB", REG_MULTI_SZ,
     [] {
       std::wstring entry = Thumb(L"root");
       entry.append(32769 - 2 - entry.size(), L' ');
       return MultiStringBytes({entry});
     },
     L"TrustedPublishers holds more than 65536 bytes."},
};

class UnusablePolicy : public PublisherTrust, public testing::WithParamInterface<UnusableRow> {};

TEST_P(UnusablePolicy, FailsClosedBeforeTheEventAndAnyRequest) {
  const UnusableRow& row = GetParam();
  policy_.Set(row.type, row.bytes());
  const std::wstring base = publish_.ServicePack(Widen(row.name), SigningFixture(L"spsample-signed.exe"), kServicePack);
  ModuleFolder folder;
  const std::set<std::wstring> before = folder.Files();
  const std::size_t mark = publish_.Mark();
  const RunResult run = folder.Install(base, DeadUrl(L"mirror/"));

  EXPECT_EQ(run.exitCode, 577u);
  EXPECT_EQ(run.out, "install: error 577 (the publisher policy cannot be used); see tvupgrade log --tail 30\n");
  const Lines log = ReadLogEntries();
  EXPECT_EQ(LinesOf(log, kPolicy), (Lines{{kPolicy, row.line}}));
  EXPECT_EQ(LinesOf(log, kDriver), (Lines{{kDriver, L"start."}}));
  EXPECT_EQ(publish_.RequestsSince(mark), std::vector<std::string>{});
  EXPECT_EQ(folder.Files(), before);
  EXPECT_FALSE(FileExists(folder / L"kovrasm.journal")) << "a download ran";
  // The event was tested for (the in-progress check), never created.
  std::vector<std::string> mappings;
  for (const std::string& line : folder.Journal(L"dastrel.journal")) {
    if (line.starts_with("MapInstallationEventName")) mappings.push_back(line);
  }
  EXPECT_EQ(mappings.size(), 1u) << testing::PrintToString(mappings);
  EXPECT_FALSE(EventHeld());
}

INSTANTIATE_TEST_SUITE_P(Rows, UnusablePolicy, testing::ValuesIn(kUnusableRows),
                         [](const testing::TestParamInfo<UnusableRow>& row) { return std::string(row.param.name); });

// ---------------------------------------------------------------------------------------------
// The file that was checked is the file that runs: once the signature check has ended, and while
// the program runs, the service pack's file can be neither written, nor replaced, nor renamed.

TEST_F(PublisherTrust, TheCheckedFileCannotBeReplacedBeforeItRuns) {
  policy_.Pin({Thumb(L"publisher")});
  const std::wstring signedSample = SigningFixture(L"spsample-signed.exe");
  const std::wstring base = publish_.ServicePack(L"holdsigned", signedSample, kServicePack);
  ModuleFolder folder;
  const std::wstring file = folder / kServicePack;
  // An impostor beside it: the unsigned sample, which would run just as well.
  const std::wstring impostor = folder / L"impostor.exe";
  ASSERT_TRUE(::CopyFileW(SigningFixture(L"spsample-unsigned.exe").c_str(), impostor.c_str(), FALSE));

  // Looked at once the signature check has ended, and while the program runs.
  const std::vector<std::wstring> pauses = {L"CheckPublisherSignature end.", L"ExecFile Before WaitForSingleObject"};
  std::vector<ChangeAttempts> seen;
  const RunResult run = InstallTryingToChange(folder, base, pauses, file, impostor, &seen);

  ASSERT_EQ(seen.size(), pauses.size());
  for (std::size_t i = 0; i < pauses.size(); ++i) {
    SCOPED_TRACE(testing::PrintToString(pauses[i]));
    EXPECT_EQ(seen[i].write, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    EXPECT_EQ(seen[i].deleteAccess, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    // Replacing a file that is open without delete sharing is refused as a denied access (Wine
    // answers as Windows does); the bytes below show that nothing was replaced.
    EXPECT_TRUE(seen[i].replace == ERROR_ACCESS_DENIED || seen[i].replace == ERROR_SHARING_VIOLATION)
        << seen[i].replace;
    EXPECT_EQ(seen[i].rename, static_cast<DWORD>(ERROR_SHARING_VIOLATION));
  }
  EXPECT_EQ(run.exitCode, 0u) << run.out;
  // The signed file ran, and is still there as published; the impostor stayed beside it.
  EXPECT_EQ(ReadFileBytes(folder / kSpJournal), SpJournal(CommandLine(folder.path(), kServicePack)));
  EXPECT_EQ(ReadFileBytes(file), ReadFileBytes(signedSample));
  EXPECT_EQ(ReadFileBytes(impostor), ReadFileBytes(SigningFixture(L"spsample-unsigned.exe")));
}

}  // namespace
}  // namespace torvane::test::install
