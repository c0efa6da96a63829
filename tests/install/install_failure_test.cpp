// Installations that fail: each refusal and failure of `tvupgrade install` with its exit code,
// the driver's log lines, what stays in the module folder, what the build server was asked for,
// and the installation event released.
#include "tests/install/install_setting.h"
#include "tests/support/standin_pause.h"

#include "base/unique_resource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string_view>
#include <ostream>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace torvane::test::install {
namespace {

const std::wstring kDescriptor = L"torva.ini";

std::wstring WithSlash(const std::wstring& url) { return url.ends_with(L'/') ? url : url + L"/"; }

// `url` lengthened to `length` characters with empty path segments, which reach the same folder.
std::wstring Padded(const std::wstring& url, std::size_t length) {
  std::wstring padded = url;
  padded.append(length - url.size(), L'/');
  return padded;
}

std::wstring Replaced(std::wstring text, const std::wstring& placeholder, const std::wstring& value) {
  for (std::size_t at = text.find(placeholder); at != std::wstring::npos;
       at = text.find(placeholder, at + value.size())) {
    text.replace(at, placeholder.size(), value);
  }
  return text;
}

// One failing installation, as the row's arrangement leaves it.
struct Scenario {
  Scenario(const Publisher& p, ModuleFolder& f, std::wstring rowFolder)
      : publish(p), folder(f), serverFolder(std::move(rowFolder)) {}

  const Publisher& publish;
  ModuleFolder& folder;
  std::wstring serverFolder;  // the row's own folder on the build server
  std::wstring base;          // its base URL
  std::wstring first;
  std::wstring second;
  std::wstring name = kServicePack;                  // the file name that the descriptor gives
  bool holdEvent = false;                            // this test holds the installation event during the run
  bool readOnlyOnArrival = false;                    // the downloaded service pack is made read-only at once
  std::map<std::wstring, std::string> kept;          // files of the module folder that must stay byte for byte
  std::optional<std::vector<std::string>> mappings;  // the event-name mapping's journal lines
};

// Publishes the sample service pack in the row's folder; the second URL leads nowhere.
void Publish(Scenario& s, void (*change)(DescriptorKeys&) = nullptr) {
  s.base = s.publish.ServicePack(s.serverFolder, SelfFolder() + kServicePack, s.name, change);
  s.first = s.base;
  s.second = DeadUrl(L"mirror/");
}

// A file of the module folder left by an earlier attempt; it must stay as it is.
void Stale(Scenario& s, const std::wstring& name) {
  const std::string bytes = "stale " + Narrow(name);
  s.folder.WriteFile(name, bytes);
  s.kept[name] = bytes;
}

void MakeReadOnly(const std::wstring& path) {
  ASSERT_TRUE(::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_EQ(::GetFileAttributesW(path.c_str()) & FILE_ATTRIBUTE_READONLY, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY));
}

std::string Mapping(const char* mapped, const char* result) {
  return std::string("MapInstallationEventName name=Global\\torva capacity=512 result=") + result +
         " mapped=" + mapped + " caller=tvupgrade.exe";
}

std::string Flipped(const std::string& hex) {
  std::string out = hex;
  out[0] = out[0] == '0' ? '1' : '0';
  return out;
}

// How far the run goes before it fails: each stage adds the driver's lines up to its download call.
enum class Reach { BeforeTheEvent, DescriptorDownload, ServicePackDownload };

struct FailureRow {
  const char* name = "";
  ModuleFolderOptions module = {};
  void (*arrange)(Scenario&) = nullptr;
  DWORD code = 0;
  Reach reach = Reach::BeforeTheEvent;
  // The driver's lines after the last download call; "{cmd}" stands for the set-up command line.
  std::vector<std::wstring> tail = {};
  // A line of an operation that the driver called, which names the failure.
  std::optional<LogEntry> detail = std::nullopt;
  // Files of the module folder that the run removes (besides what it downloaded).
  std::vector<std::wstring> removed = {};
  // The requests the build server saw: "{base}" stands for the row folder's path ("/F3/"),
  // "{first}" for the path of the first URL with its trailing slash.
  std::vector<std::string> requests = {};
};

const std::wstring kDescriptorRead = L"GetServicePackInfo failed for TARN_UPGRADE_APP_NAME_X64.";
const std::wstring kDownloadFailed = L"DownloadTARNSPServicePack failed.";
const std::wstring kDownloaded = L"DownloadTARNSPServicePack successful.";
const std::wstring kCheckFailed = L"CheckFileConsistency failed.";
const std::wstring kInProgress = L"ZT Installation is already in progress.";

const FailureRow kRows[] = {
    {.name = "AnotherInstallationInProgress",
     .arrange =
         [](Scenario& s) {
           Publish(s);
           s.holdEvent = true;
           s.mappings = std::vector<std::string>{Mapping("-", "0")};  // tested, never created
         },
     .code = 574,
     .tail = {kInProgress}},
    {.name = "RebootPending",
     .arrange =
         [](Scenario& s) {
           Publish(s);
           const wchar_t marker[] = L"Reboot Required.";  // with its NUL: 34 bytes
           s.folder.WriteFile(L"InstRes.LST", std::string(reinterpret_cast<const char*>(marker), sizeof(marker)));
           s.mappings = std::vector<std::string>{Mapping("-", "0")};
         },
     .code = 575,
     .tail = {L"Machine is not rebooted since last Inst / UnInst."}},
    // Another installer creates the event between the in-progress test and the creation: the
    // mapping sends the test to a name nobody holds and the creation to the held one.
    {.name = "EventCreatedBetweenTestAndCreation",
     .arrange =
         [](Scenario& s) {
           Publish(s);
           s.holdEvent = true;
           s.folder.WriteFile(L"dastrel.standin.ini", "[dastrel]\r\nnames=Local\\tvfree|-\r\n");
           s.mappings = std::vector<std::string>{Mapping("Local\\tvfree", "1"), Mapping("-", "0")};
         },
     .code = 574,
     .tail = {kInProgress}},
    // Nothing is removed: what an earlier attempt left at both paths stays.
    {.name = "DescriptorNotDelivered",
     .arrange =
         [](Scenario& s) {
           s.base = s.publish.Folder(s.serverFolder);
           s.first = s.base;
           s.second = DeadUrl(L"mirror/");
           Stale(s, kDescriptor);
           Stale(s, kServicePack);
         },
     .code = 581,
     .reach = Reach::DescriptorDownload,
     .tail = {kDownloadFailed},
     .requests = {"GET {base}torva.ini 404", "GET {base}torva.ini 404"}},
    // The file name is read before the missing key, but this run never asked for that file: a
    // file of that name stays as it was.
    {.name = "DescriptorWithoutLength",
     .arrange =
         [](Scenario& s) {
           Publish(s, [](DescriptorKeys& keys) { keys.fileLength.reset(); });
           Stale(s, kServicePack);
         },
     .code = 591,
     .reach = Reach::DescriptorDownload,
     .tail = {kDownloaded, kDescriptorRead},
     .detail = LogEntry{L"GetServicePackName", L"GetPrivateProfileString failed 2 - errorcode(0)."},
     .requests = {"GET {base}torva.ini 200"}},
    // A descriptor that names an existing file of the module folder, other than the service pack
    // of the descriptor already there, is refused before that file is asked for; the file stays
    // byte for byte.
    {.name = "DescriptorNamesAnAgentFile",
     .arrange =
         [](Scenario& s) {
           s.name = L"agentsvc.dll";
           Publish(s);
           Stale(s, L"agentsvc.dll");
         },
     .code = 591,
     .reach = Reach::DescriptorDownload,
     .tail = {kDownloaded, L"The service-pack file name (agentsvc.dll) names an existing file of the module folder."},
     .requests = {"GET {base}torva.ini 200"}},
    {.name = "DescriptorNamesAFileOtherThanThePrevious",
     .arrange =
         [](Scenario& s) {
           s.name = L"agentsvc.dll";
           Publish(s);
           Stale(s, L"agentsvc.dll");
           Stale(s, L"oldsp.exe");
           s.folder.WriteFile(kDescriptor, "[setup64]\r\nfile=oldsp.exe\r\n");
         },
     .code = 591,
     .reach = Reach::DescriptorDownload,
     .tail = {kDownloaded, L"The service-pack file name (agentsvc.dll) names an existing file of the module folder."},
     .removed = {kDescriptor},
     .requests = {"GET {base}torva.ini 200"}},
    // Without a descriptor in the folder there is no previous service pack: only a name that
    // does not exist yet may come.
    {.name = "NoPreviousDescriptorAndAnExistingFile",
     .arrange =
         [](Scenario& s) {
           Publish(s);
           Stale(s, kServicePack);
         },
     .code = 591,
     .reach = Reach::DescriptorDownload,
     .tail = {kDownloaded, L"The service-pack file name (spsample.exe) names an existing file of the module folder."},
     .requests = {"GET {base}torva.ini 200"}},
    // Without a file name the clean-up's path would be the module folder itself: it stays as it
    // is, attributes and all (the folder is marked hidden and system, attributes that Wine keeps
    // on folders); only the descriptor goes.
    {.name = "DescriptorWithoutFile",
     .arrange =
         [](Scenario& s) {
           Publish(s, [](DescriptorKeys& keys) { keys.file.reset(); });
           const DWORD marked = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
           ASSERT_TRUE(::SetFileAttributesW(s.folder.path().c_str(), marked));
           ASSERT_EQ(::GetFileAttributesW(s.folder.path().c_str()), marked | FILE_ATTRIBUTE_DIRECTORY);
         },
     .code = 591,
     .reach = Reach::DescriptorDownload,
     .tail = {kDownloaded, kDescriptorRead},
     .detail = LogEntry{L"GetServicePackName", L"GetPrivateProfileString failed 1 - errorcode(0)."},
     .requests = {"GET {base}torva.ini 200"}},
    // A read-only previous service pack of that name (its descriptor is in the folder) stays
    // where the download failed, and the clean-up removes it all the same.
    {.name = "ServicePackNotDelivered",
     .arrange =
         [](Scenario& s) {
           Publish(s);
           ASSERT_TRUE(::DeleteFileW(s.publish.Path(s.serverFolder, kServicePack).c_str()));
           s.folder.WriteFile(kDescriptor, "[setup64]\r\nfile=spsample.exe\r\n");
           s.folder.WriteFile(kServicePack, "stale");
           MakeReadOnly(s.folder / kServicePack);
         },
     .code = 581,
     .reach = Reach::ServicePackDownload,
     .tail = {kDownloadFailed},
     .removed = {kServicePack, kDescriptor},
     .requests = {"GET {base}torva.ini 200", "GET {base}spsample.exe 404", "GET {base}spsample.exe 404"}},
    {.name = "LengthMismatch",
     .arrange = [](Scenario& s) { Publish(s, [](DescriptorKeys& keys) { keys.fileLength = "00000001"; }); },
     .code = 603,
     .reach = Reach::ServicePackDownload,
     .tail = {kDownloaded, kCheckFailed},
     .detail = LogEntry{L"CheckFileConsistency", L"File Length mismatch."},
     .requests = {"GET {base}torva.ini 200", "GET {base}spsample.exe 200"}},
    {.name = "Crc32Mismatch",
     .arrange = [](Scenario& s) { Publish(s, [](DescriptorKeys& keys) { keys.crc32 = Flipped(*keys.crc32); }); },
     .code = 605,
     .reach = Reach::ServicePackDownload,
     .tail = {kDownloaded, kCheckFailed},
     .detail = LogEntry{L"CheckFileConsistency", L"CRC32 checksum MISMATCH."},
     .requests = {"GET {base}torva.ini 200", "GET {base}spsample.exe 200"}},
    {.name = "Md5Mismatch",
     .arrange = [](Scenario& s) { Publish(s, [](DescriptorKeys& keys) { keys.md5 = Flipped(*keys.md5); }); },
     .code = 607,
     .reach = Reach::ServicePackDownload,
     .tail = {kDownloaded, kCheckFailed},
     .detail = LogEntry{L"CheckFileConsistency", L"MD5 checksum MISMATCH."},
     .requests = {"GET {base}torva.ini 200", "GET {base}spsample.exe 200"}},
    // The same three with the downloaded file made read-only the moment it is in place, as
    // another program might do: the clean-up still removes it.
    {.name = "ReadOnlyLengthMismatch",
     .arrange =
         [](Scenario& s) {
           Publish(s, [](DescriptorKeys& keys) { keys.fileLength = "00000001"; });
           s.readOnlyOnArrival = true;
         },
     .code = 603,
     .reach = Reach::ServicePackDownload,
     .tail = {kDownloaded, kCheckFailed},
     .detail = LogEntry{L"CheckFileConsistency", L"File Length mismatch."},
     .requests = {"GET {base}torva.ini 200", "GET {base}spsample.exe 200"}},
    {.name = "ReadOnlyCrc32Mismatch",
     .arrange =
         [](Scenario& s) {
           Publish(s, [](DescriptorKeys& keys) { keys.crc32 = Flipped(*keys.crc32); });
           s.readOnlyOnArrival = true;
         },
     .code = 605,
     .reach = Reach::ServicePackDownload,
     .tail = {kDownloaded, kCheckFailed},
     .detail = LogEntry{L"CheckFileConsistency", L"CRC32 checksum MISMATCH."},
     .requests = {"GET {base}torva.ini 200", "GET {base}spsample.exe 200"}},
    {.name = "ReadOnlyMd5Mismatch",
     .arrange =
         [](Scenario& s) {
           Publish(s, [](DescriptorKeys& keys) { keys.md5 = Flipped(*keys.md5); });
           s.readOnlyOnArrival = true;
         },
     .code = 607,
     .reach = Reach::ServicePackDownload,
     .tail = {kDownloaded, kCheckFailed},
     .detail = LogEntry{L"CheckFileConsistency", L"MD5 checksum MISMATCH."},
     .requests = {"GET {base}torva.ini 200", "GET {base}spsample.exe 200"}},
    // A verified file that is no program.
    {.name = "NotAProgram",
     .arrange =
         [](Scenario& s) {
           s.name = L"notprog.exe";
           s.publish.Write(s.serverFolder, s.name, "this is text, not a program\r\n");
           const DescriptorKeys keys = KeysOf(s.publish.Path(s.serverFolder, s.name), s.name);
           s.publish.Write(s.serverFolder, kDescriptor, DescriptorText(keys));
           s.base = s.publish.Folder(s.serverFolder);
           s.first = s.base;
           s.second = DeadUrl(L"mirror/");
         },
     .code = 573,
     .reach = Reach::ServicePackDownload,
     .tail = {kDownloaded, L"EXE Launch Param : {cmd}", L"ExecFile failed."},
     .detail = LogEntry{L"ExecFile", L"CreateProcess failed for : (193)"},
     .requests = {"GET {base}torva.ini 200", "GET {base}notprog.exe 200"}},
    // Overlong texts are refused, never cut. A URL that does not fit its buffer, or cannot take
    // "/" or "torva.ini", fails before the event is tested or created.
    {.name = "FirstUrlOf512",
     .arrange =
         [](Scenario& s) {
           Publish(s);
           s.first = Padded(s.base, 512);
           s.mappings = std::vector<std::string>{};
         },
     .code = 570,
     .tail = {L"pszFirstUrl is longer than 511 characters."}},
    {.name = "SecondUrlOf512",
     .arrange =
         [](Scenario& s) {
           Publish(s);
           s.second = Padded(s.second, 512);
           s.mappings = std::vector<std::string>{};
         },
     .code = 570,
     .tail = {L"pszSecondUrl is longer than 511 characters."}},
    {.name = "FirstUrlOf511WithoutSlash",
     .arrange =
         [](Scenario& s) {
           Publish(s);
           s.first = Padded(s.base, 510) + L"x";
           s.mappings = std::vector<std::string>{};
         },
     .code = 570,
     .tail = {L"pszFirstUrl with \"/\" is longer than 511 characters."}},
    {.name = "FirstUrlOf503",
     .arrange =
         [](Scenario& s) {
           Publish(s);
           s.first = Padded(s.base, 503);  // with "torva.ini": 512
           s.mappings = std::vector<std::string>{};
         },
     .code = 570,
     .tail = {L"pszFirstUrl with \"torva.ini\" is longer than 511 characters."}},
    // The descriptor arrives over a URL of 511 characters; its file name does not fit after it.
    {.name = "ServicePackUrlOf512",
     .arrange =
         [](Scenario& s) {
           s.name = L"sp1234.exe";
           Publish(s);
           s.first = Padded(s.base, 502);  // 502 + "sp1234.exe" = 512
         },
     .code = 591,
     .reach = Reach::DescriptorDownload,
     .tail = {kDownloaded, L"The service-pack URL is longer than 511 characters."},
     .requests = {"GET {first}torva.ini 200"}},
    // 240 + 11 + " /silent \"" + 240 + "nemrik.ini\"" = 512.
    {.name = "CommandLineOf512",
     .module = {.length = 240},
     .arrange =
         [](Scenario& s) {
           s.name = L"sp12345.exe";
           Publish(s);
         },
     .code = 573,
     .reach = Reach::ServicePackDownload,
     .tail = {kDownloaded, L"The set-up command line is longer than 511 characters : (8007007A)"},
     .requests = {"GET {base}torva.ini 200", "GET {base}sp12345.exe 200"}},
    // The local service-pack path (module folder + a name of at most 259 characters) can exceed
    // 511 characters only in a module folder of 253 characters or more; the descriptor's own
    // path is then longer than MAX_PATH and its read fails first, with the clean-up.
    {.name = "ModuleFolderOf253",
     .module = {.length = 248, .subfolder = L"ABCD", .program = L"t.exe"},
     .arrange = [](Scenario& s) { Publish(s, [](DescriptorKeys& keys) { keys.file = std::string(259, 'n'); }); },
     .code = 591,
     .reach = Reach::DescriptorDownload,
     .tail = {kDownloaded, kDescriptorRead},
     .detail = LogEntry{L"GetServicePackName", L"GetPrivateProfileString failed 1 - errorcode(3)."},
     .requests = {"GET {base}torva.ini 200"}},
};

Lines ExpectedDriverLines(const FailureRow& row, const Scenario& s) {
  Lines lines = {{kDriver, L"start."}};
  const std::wstring first = WithSlash(s.first);
  const std::wstring second = WithSlash(s.second);
  const std::wstring& folder = s.folder.path();
  if (row.reach != Reach::BeforeTheEvent) {
    const Lines call = DownloadCall(first + kDescriptor, second + kDescriptor, folder + kDescriptor);
    lines.insert(lines.end(), call.begin(), call.end());
  }
  if (row.reach == Reach::ServicePackDownload) {
    lines.push_back({kDriver, kDownloaded});
    const Lines call = DownloadCall(first + s.name, second + s.name, folder + s.name);
    lines.insert(lines.end(), call.begin(), call.end());
  }
  for (const std::wstring& line : row.tail)
    lines.push_back({kDriver, Replaced(line, L"{cmd}", CommandLine(folder, s.name))});
  return lines;
}

std::vector<std::string> ExpectedRequests(const FailureRow& row, const Scenario& s) {
  std::vector<std::string> requests;
  for (const std::string& request : row.requests) {
    std::wstring text = Widen(request);
    text = Replaced(text, L"{base}", Widen(RequestPath(s.base)));
    text = Replaced(text, L"{first}", Widen(RequestPath(WithSlash(s.first))));
    requests.push_back(Narrow(text));
  }
  return requests;
}

// Makes the service pack read-only the moment it is in place, before the driver checks it: the
// download stand-in stops at its pause point once it has stored the file, before it returns to
// the driver. True when the file was read-only before the check.
bool MakeReadOnlyOnArrival(const Scenario& s, const StartedRun& run, const StandinPause& arrival) {
  const std::wstring file = s.folder / s.name;
  if (!arrival.WaitReached([&] { return run.Ended(); })) return false;
  EXPECT_TRUE(FileExists(file));
  EXPECT_EQ(CountLogLines(L"CheckFileConsistency start."), 0);
  const bool readOnly = ::SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_READONLY) &&
                        (::GetFileAttributesW(file.c_str()) & FILE_ATTRIBUTE_READONLY) != 0;
  arrival.Go();
  return readOnly;
}

std::vector<std::string> MappingLines(const ModuleFolder& folder) {
  std::vector<std::string> lines;
  for (const std::string& line : folder.Journal(L"dastrel.journal")) {
    if (line.starts_with("MapInstallationEventName")) lines.push_back(line);
  }
  return lines;
}

void PrintTo(const FailureRow& row, std::ostream* out) { *out << row.name; }

class InstallFailure : public InstallTest, public testing::WithParamInterface<FailureRow> {};

TEST_P(InstallFailure, HasItsCodeLinesAndCleanUp) {
  const FailureRow& row = GetParam();
  {
    // The row's own folder on the build server: "F" and its place in the table.
    const auto at = std::find_if(std::begin(kRows), std::end(kRows),
                                 [&](const FailureRow& r) { return std::string_view(r.name) == row.name; });
    const std::size_t index = static_cast<std::size_t>(at - std::begin(kRows)) + 1;
    ModuleFolder folder(row.module);
    Scenario s{publish_, folder, L"F" + std::to_wstring(index)};
    row.arrange(s);
    std::optional<StandinPause> arrival;  // where the download stand-in stops for the row
    if (s.readOnlyOnArrival) {
      arrival.emplace(L"arrival" + std::to_wstring(index));
      folder.WriteFile(L"kovrasm.standin.ini", "[kovrasm]\r\npause_after=" + Narrow(s.name) +
                                                  "\r\npause_event=" + arrival->narrowName() + "\r\n");
    }
    const std::set<std::wstring> before = folder.Files();
    const DWORD folderAttributes = ::GetFileAttributesW(folder.path().c_str());

    unique_handle other;  // another installation's event
    if (s.holdEvent) other.reset(::CreateEventW(nullptr, TRUE, FALSE, L"Global\\torva"));
    std::size_t mark = 0;
    bool readOnly = false;
    RunResult run;
    RepeatWhileWineLosesTheStart([&] {
      folder.ClearRunTraces();
      mark = publish_.Mark();
      if (arrival) arrival->Reset();
      StartedRun started(folder, {L"install", s.first, s.second});
      if (arrival) readOnly = MakeReadOnlyOnArrival(s, started, *arrival);
      run = started.Finish();
    });

    EXPECT_EQ(run.exitCode, row.code);
    EXPECT_TRUE(run.out.starts_with("install: error " + std::to_string(row.code) + " (")) << run.out;
    const Lines log = ReadLogEntries();
    ExpectSameLines(LinesOf(log, kDriver), ExpectedDriverLines(row, s));
    if (row.detail) {
      EXPECT_NE(std::find(log.begin(), log.end(), *row.detail), log.end()) << testing::PrintToString(*row.detail);
    }
    if (s.readOnlyOnArrival) {
      EXPECT_TRUE(readOnly) << "the file was not made read-only before the check";
    }

    // What stays: everything that was there, less what the row names; nothing downloaded.
    std::set<std::wstring> expected = before;
    for (const std::wstring& name : row.removed) expected.erase(name);
    EXPECT_EQ(folder.Files(), expected);
    for (const auto& [name, bytes] : s.kept) EXPECT_EQ(ReadFileBytes(folder / name), bytes) << Narrow(name);
    EXPECT_EQ(::GetFileAttributesW(folder.path().c_str()), folderAttributes);
    ::SetFileAttributesW(folder.path().c_str(), FILE_ATTRIBUTE_NORMAL);

    EXPECT_EQ(publish_.RequestsSince(mark), ExpectedRequests(row, s));
    if (row.reach == Reach::BeforeTheEvent) {
      EXPECT_FALSE(FileExists(folder / L"kovrasm.journal")) << "a download ran";
    }
    if (s.mappings) {
      EXPECT_EQ(MappingLines(folder), *s.mappings);
    }

    // The other installation's event is still there; with it gone, nobody holds one.
    if (other) {
      EXPECT_TRUE(EventHeld());
      other.reset();
    }
    EXPECT_FALSE(EventHeld());
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, InstallFailure, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<FailureRow>& row) { return std::string(row.param.name); });

}  // namespace
}  // namespace torvane::test::install
