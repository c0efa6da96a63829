#include "tests/install/install_setting.h"

#include "base/log_internal.h"
#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/support/refusing_port.h"
#include "tests/support/standin_pause.h"
#include "tests/support/system_checksums.h"
#include "upgrade/installation_event.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>

namespace torvane::test::install {
namespace {

// The log writer's append lock; the stand-ins lock their journals on the same byte.
using log_internal::kAppendLockOffsetHigh;
using log_internal::kAppendLockOffsetLow;

// `digits` hexadecimal digits of `value`, most significant first.
std::string Hex(std::uint64_t value, int digits, const char* alphabet = "0123456789ABCDEF") {
  // The loop fills the text from its last digit, shifting four bits each step, so Hex(0x3E8, 8)
  // gives "000003E8" and digits above `digits` are dropped.
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = alphabet[value & 0xF];
  return text;
}

}  // namespace

// Keeps only the low byte of each character.
std::string Narrow(const std::wstring& ascii) {
  std::string out;
  for (wchar_t c : ascii) out += static_cast<char>(c);  // test texts are ASCII
  return out;
}

std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

std::string DescriptorText(const DescriptorKeys& keys) {
  // A key that is unset is left out entirely, so a test can drop one (the no-key pack resets md5);
  // present keys always come in the order file, filelength, checksum1, checksum2, each ending in
  // CR LF.
  std::string text = "[setup64]\r\n";
  if (keys.file) text += "file=" + *keys.file + "\r\n";
  if (keys.fileLength) text += "filelength=" + *keys.fileLength + "\r\n";
  if (keys.crc32) text += "checksum1=" + *keys.crc32 + "\r\n";
  if (keys.md5) text += "checksum2=" + *keys.md5 + "\r\n";
  return text;
}

DescriptorKeys KeysOf(const std::wstring& path, const std::wstring& name) {
  const std::string bytes = ReadFileBytes(path);
  DescriptorKeys keys;
  keys.file = Narrow(name);
  // Length and CRC are eight uppercase hex digits, e.g. a 1000-byte file gives
  // filelength=000003E8.
  keys.fileLength = Hex(bytes.size(), 8);
  keys.crc32 = Hex(SystemCrc32(bytes), 8);
  keys.md5 = SystemMd5(bytes);
  return keys;
}

// ---------------------------------------------------------------------------------------------

std::wstring Publisher::Folder(const std::wstring& folder) const {
  const std::wstring path = server_.root() / folder;
  // An existing folder counts as success, so Copy, Write and ServicePack may each call this for
  // the same folder; on any other error the failure is recorded and the URL is still returned.
  if (!::CreateDirectoryW(path.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) {
    ADD_FAILURE() << "cannot create the server folder " << testing::PrintToString(path);
  }
  // The trailing slash lets callers append file names such as "torva.ini" to the URL.
  return server_.Url(folder + L"/");
}

std::wstring Publisher::Path(const std::wstring& folder, const std::wstring& name) const {
  return server_.root() / (folder + L"\\" + name);
}

void Publisher::Copy(const std::wstring& folder, const std::wstring& source, const std::wstring& name) const {
  Folder(folder);
  EXPECT_TRUE(::CopyFileW(source.c_str(), Path(folder, name).c_str(), FALSE))
      << "copy " << testing::PrintToString(source) << ": " << ::GetLastError();
}

void Publisher::Write(const std::wstring& folder, const std::wstring& name, std::string_view bytes) const {
  Folder(folder);
  server_.root().WriteFile(folder + L"\\" + name, bytes);
}

std::wstring Publisher::ServicePack(const std::wstring& folder, const std::wstring& source, const std::wstring& name,
                                    void (*change)(DescriptorKeys&)) const {
  // The keys are computed from the published copy, and `change` runs before the descriptor is
  // written, so a test can make the descriptor disagree with the file (a CRC of "00000000").
  Copy(folder, source, name);
  DescriptorKeys keys = KeysOf(Path(folder, name), name);
  if (change != nullptr) change(keys);
  Write(folder, L"torva.ini", DescriptorText(keys));
  return Folder(folder);
}

std::vector<std::string> Publisher::RequestsSince(std::size_t mark) const {
  const std::vector<std::string> lines = server_.JournalLines();
  return mark < lines.size() ? std::vector<std::string>(lines.begin() + static_cast<std::ptrdiff_t>(mark), lines.end())
                             : std::vector<std::string>();
}

std::wstring DeadUrl(const std::wstring& path) {
  static const RefusingPort refusing;
  return L"http://127.0.0.1:" + std::to_wstring(refusing.port()) + L"/" + path;
}

// ---------------------------------------------------------------------------------------------

namespace {

TempFolder& OutputFolder() {
  static TempFolder folder;  // standard output of the runs; removed at the end of the program
  return folder;
}

}  // namespace

ModuleFolder::ModuleFolder(const ModuleFolderOptions& options)
    : root_(options.length == 0 ? TempFolder() : TempFolder(options.length)), path_(root_.path()) {
  if (!options.subfolder.empty()) {
    path_ += options.subfolder + L"\\";
    EXPECT_TRUE(::CreateDirectoryW(path_.c_str(), nullptr))
        << testing::PrintToString(path_) << ": " << ::GetLastError();
  }
  program_ = options.testProgram ? CopyTestProgramInto(path_, options.program) : path_ + options.program;
  if (!options.testProgram) CopyFromBin(path_, kTool, options.program);
  CopyFromBin(path_, kProductStandins);
  WriteFile(L"nemrik.ini", "[agent]\r\nserver=tvbuild\r\n");
}

void ModuleFolder::WriteFile(const std::wstring& name, std::string_view bytes) const {
  WriteFileBytes(path_ + name, bytes);
}

std::set<std::wstring> ModuleFolder::Files() const {
  std::set<std::wstring> names;
  for (const std::wstring& name : NamesIn(path_)) {
    if (!name.ends_with(L".journal")) names.insert(name);
  }
  return names;
}

std::vector<std::string> ModuleFolder::Journal(const wchar_t* name) const {
  return SplitLines(ReadFileBytes(path_ + name));
}

void ModuleFolder::ClearRunTraces() const {
  // Deleting every journal lets a run repeated after a lost start begin without the traces of the
  // run before.
  for (const wchar_t* name : {L"dastrel.journal", L"tarnmisc.journal", L"kovrasm.journal", kSpJournal}) {
    ::DeleteFileW((path_ + name).c_str());
  }
}

StartedRun::StartedRun(const ModuleFolder& folder, const std::vector<std::wstring>& args) {
  // Pre-incremented, so the first run writes out1.txt and no two runs share an output file.
  static unsigned counter = 0;
  std::wstring commandLine = Quote(folder.program());
  for (const std::wstring& arg : args) commandLine += L" " + Quote(arg);
  run_ = std::make_unique<ProgramRun>(commandLine, L"C:\\",
                                      OutputFolder() / (L"out" + std::to_wstring(++counter) + L".txt"));
}

RunResult StartedRun::Finish() {
  RunResult run;
  // After a first Finish run_ is empty, so a second call gives a default RunResult.
  if (!run_) return run;
  // Waiting before reading the output makes sure the output is complete.
  run.exitCode = run_->Wait();
  run.out = run_->Output();
  run_.reset();
  return run;
}

RunResult ModuleFolder::RunProgram(const std::vector<std::wstring>& args) const {
  return StartedRun(*this, args).Finish();
}

// ---------------------------------------------------------------------------------------------

Lines DownloadCall(const std::wstring& first, const std::wstring& second, const std::wstring& localPath) {
  // The driver logs the call, then both base URLs as given, then the local path, one line each.
  return {{kDriver, L"calling DownloadTARNSPServicePack."}, {kDriver, first}, {kDriver, second}, {kDriver, localPath}};
}

namespace {

const std::wstring kOne = L"INET_DownloadFile2";

Lines AttemptStart() {
  // Every INET_DownloadFile2 attempt begins with these four lines, whether it succeeds or not.
  return {{kOne, L"start."}, {kOne, L"Client Version: 700"}, {L"GetModulePath", L"Entry"}, {L"GetModulePath", L"Exit"}};
}

}  // namespace

std::wstring DirectCall(const std::wstring& url, const std::wstring& localPath) {
  return L"calling pfnZTAC3DownloadFileEx(" + url + L", " + localPath + L") WITHOUT using proxy settings.";
}

// The first URL delivers at once: the wrapper's two lines, the attempt start, the direct call
// succeeding, the library freed, and the wrapper's end.
Lines DirectDownload(const std::wstring& url, const std::wstring& localPath) {
  Lines lines = {{L"DownloadTARNSPServicePack", L"start."},
                 {L"DownloadTARNSPServicePack", L"calling INET_DownloadFile2 1."}};
  const Lines start = AttemptStart();
  lines.insert(lines.end(), start.begin(), start.end());
  lines.insert(lines.end(), {{kOne, DirectCall(url, localPath)},
                             {kOne, L"pfnZTAC3DownloadFileEx successful."},
                             {kOne, L"calling FreeLibrary."},
                             {kOne, L"FreeLibrary suucessful."},
                             {L"DownloadTARNSPServicePack", L"end."}});
  return lines;
}

// Only the attempt's own lines: the direct call fails, the proxy path is tried with an empty
// server name and fails with `status` (4003 when nothing answers); the caller adds the wrapper's
// lines around it.
Lines FailedAttempt(const std::wstring& url, const std::wstring& localPath, int status) {
  Lines lines = AttemptStart();
  lines.insert(lines.end(), {{kOne, DirectCall(url, localPath)},
                             {kOne, L"pfnZTAC3DownloadFileEx failed."},
                             {kOne, L"Now trying to download with Proxy Settings."},
                             {kOne, L"calling ReadProxySettings."},
                             {kOne, L"ReadProxySettings successful."},
                             {kOne, L"The Proxy Server Name is ()."},
                             {kOne, L"calling pfnDownloadFileEx without Proxy Settings."},
                             {kOne, L"pfnDownloadFileEx failed - errorcode(" + std::to_wstring(status) + L")."},
                             {kOne, L"calling FreeLibrary."},
                             {kOne, L"FreeLibrary suucessful."},
                             {kOne, L"end."}});
  return lines;
}

std::wstring CommandLine(const std::wstring& folder, const std::wstring& name) {
  // With folder "C:\m\" and name "sp.exe" this gives C:\m\sp.exe /silent "C:\m\nemrik.ini", the
  // program path unquoted.
  return folder + name + L" /silent \"" + folder + L"nemrik.ini\"";
}

Lines VerifiedAndRun(const std::wstring& commandLine) {
  // The lines after the service pack's download: check, launch, the service pack's own two lines
  // inside the wait, and the driver's end.
  return {{kDriver, L"DownloadTARNSPServicePack successful."},
          {L"CheckFileConsistency", L"start."},
          {L"CheckFileConsistency", L"end."},
          {kDriver, L"EXE Launch Param : " + commandLine},
          {L"ExecFile", L"Entry"},
          {L"ExecFile", commandLine},
          {L"ExecFile", L"Before WaitForSingleObject"},
          {L"GetModulePath", L"Entry"},  // the service pack's own lines
          {L"GetModulePath", L"Exit"},
          {L"ExecFile", L"After WaitForSingleObject"},
          {L"ExecFile", L"Exit"},
          {kDriver, L"end."}};
}

Lines LinesOf(const Lines& lines, const std::wstring& function) {
  Lines out;
  // The lines keep their logged order.
  std::copy_if(lines.begin(), lines.end(), std::back_inserter(out),
               [&](const LogEntry& entry) { return entry.function == function; });
  return out;
}

namespace {

// The service pack is a process of its own: its lines may come before the line that ExecFile
// writes once it has created the process ("Before WaitForSingleObject"). Only the order within
// each process is fixed, so that line of the installer goes back right after ExecFile's line
// before it (the command line), over the service pack's lines in between.
Lines InInstallerOrder(Lines lines) {
  const LogEntry beforeWait{L"ExecFile", L"Before WaitForSingleObject"};
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (!(lines[i] == beforeWait)) continue;
    std::size_t at = i;
    while (at > 0 && lines[at - 1].function != L"ExecFile") --at;
    // E.g. [cmd, Entry, Exit, Before] with i=3 and at=1 becomes [cmd, Before, Entry, Exit].
    std::rotate(lines.begin() + static_cast<std::ptrdiff_t>(at), lines.begin() + static_cast<std::ptrdiff_t>(i),
                lines.begin() + static_cast<std::ptrdiff_t>(i) + 1);
  }
  return lines;
}

}  // namespace

void ExpectSameLines(const Lines& logged, const Lines& expected) {
  const Lines actual = InInstallerOrder(logged);
  const std::size_t common = std::min(actual.size(), expected.size());
  for (std::size_t i = 0; i < common; ++i) {
    // Only the first differing line is reported, with the whole reordered log, and the length
    // check is skipped then.
    if (!(actual[i] == expected[i])) {
      ADD_FAILURE() << "line " << i + 1 << " differs:\n  actual:   " << testing::PrintToString(actual[i])
                    << "\n  expected: " << testing::PrintToString(expected[i])
                    << "\nwhole log: " << testing::PrintToString(actual);
      return;
    }
  }
  EXPECT_EQ(actual.size(), expected.size()) << "whole log: " << testing::PrintToString(actual);
}

// ---------------------------------------------------------------------------------------------

int CountLogLines(const std::wstring& functionAndMessage) {
  // Read while writers append: a line being written may be cut, which only means it is not
  // counted yet.
  const std::string bytes = ReadFileBytes(kLogFile);
  // The log is UTF-16 little-endian: each byte pair becomes one character, and an odd last byte of
  // a half-written line is dropped.
  std::wstring text(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  // The two spaces before the program name and the CR LF after it make the argument match a whole
  // function-and-message, e.g. "ExecFile Exit", at the end of a line.
  const std::wstring needle = L"  torvane.exe " + functionAndMessage + L"\r\n";
  int count = 0;
  // The search resumes after each match, so matches do not overlap.
  for (std::size_t at = text.find(needle); at != std::wstring::npos; at = text.find(needle, at + needle.size()))
    ++count;
  return count;
}

void AppendLock::Take() {
  // A lock already held is let go first, so calling Take twice keeps one handle.
  Release();
  // Full sharing lets the writers still open the log; OPEN_ALWAYS creates it if it is absent.
  file_ = ::CreateFileW(path_.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                        OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  OVERLAPPED range{};
  range.Offset = kAppendLockOffsetLow;
  range.OffsetHigh = kAppendLockOffsetHigh;
  // Without LOCKFILE_FAIL_IMMEDIATELY this waits for the byte; while it is held, writers that lock
  // the same byte wait.
  if (file_ == INVALID_HANDLE_VALUE || !::LockFileEx(file_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range)) {
    ADD_FAILURE() << "cannot lock " << testing::PrintToString(path_) << ": " << ::GetLastError();
    Release();
  }
}

void AppendLock::Release() {
  // Calling it when nothing is held does nothing.
  if (file_ == INVALID_HANDLE_VALUE) return;
  OVERLAPPED range{};
  range.Offset = kAppendLockOffsetLow;
  range.OffsetHigh = kAppendLockOffsetHigh;
  ::UnlockFileEx(file_, 0, 1, 0, &range);
  ::CloseHandle(file_);
  file_ = INVALID_HANDLE_VALUE;
}

// Asks with the same name "torva" as the event the tests create and check.
bool EventHeld() { return IsInstallationInProgress(L"torva"); }

std::string RequestPath(const std::wstring& url) {
  const std::size_t path = url.find(L'/', url.find(L"://") + 3);
  return path == std::wstring::npos ? "/" : Narrow(url.substr(path));
}

namespace {
BuildServer* g_server = nullptr;
}  // namespace

// Made once per suite and freed in TearDownTestSuite; Server() dereferences it, so it is valid
// only in between.
void InstallTest::SetUpTestSuite() { g_server = new BuildServer(); }

void InstallTest::TearDownTestSuite() {
  delete g_server;
  g_server = nullptr;
}

const BuildServer& InstallTest::Server() { return *g_server; }

ChangeAttempts TryToChange(const std::wstring& file, const std::wstring& replacement) {
  ChangeAttempts attempts;
  // Asking for every kind of sharing means only the holder's own share mode can refuse the open.
  constexpr DWORD kAnySharing = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
  unique_hfile h(::CreateFileW(file.c_str(), GENERIC_WRITE, kAnySharing, nullptr, OPEN_EXISTING, 0, nullptr));
  // Each field gets an error only when its attempt fails.
  if (!h) attempts.write = ::GetLastError();
  h.reset(::CreateFileW(file.c_str(), DELETE, kAnySharing, nullptr, OPEN_EXISTING, 0, nullptr));
  if (!h) attempts.deleteAccess = ::GetLastError();
  h.reset();
  // An empty replacement skips this attempt; a successful one replaces the file and moves the
  // replacement away.
  if (!replacement.empty() && !::MoveFileExW(replacement.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    attempts.replace = ::GetLastError();
  }
  const std::wstring elsewhere = file + L".moved";
  // A successful rename is moved straight back, so the file is in place for the next attempt.
  if (::MoveFileW(file.c_str(), elsewhere.c_str())) {
    ::MoveFileW(elsewhere.c_str(), file.c_str());
  } else {
    attempts.rename = ::GetLastError();
  }
  return attempts;
}

RunResult InstallTryingToChange(const ModuleFolder& folder, const std::wstring& base,
                                const std::vector<std::wstring>& pauses, const std::wstring& file,
                                const std::wstring& replacement, std::vector<ChangeAttempts>* seen) {
  RunResult run;
  int attempt = 0;
  RepeatWhileWineLosesTheStart([&] {
    folder.ClearRunTraces();
    // Each retry starts with no traces, no results and a pause event of a new name.
    seen->clear();
    const StandinPause running(L"change" + std::to_wstring(++attempt));
    folder.WriteFile(L"spsample.standin.ini", "[spsample]\r\npause_event=" + running.narrowName() + "\r\n");
    StartedRun started(folder, {L"install", base, DeadUrl(L"")});
    for (const std::wstring& pause : pauses) {
      if (!WaitFor([&] { return CountLogLines(pause) >= 1; }, started, "a log line")) break;
      if (pause == pauses.back() && !running.WaitReached([&] { return started.Ended(); })) break;
      // Until ExecFile has written its last line the file is held.
      EXPECT_EQ(CountLogLines(L"ExecFile Exit"), 0) << "paused too late";
      seen->push_back(TryToChange(file, replacement));
    }
    // Releasing the pause even after a failed wait lets the run end, so Finish returns.
    running.Go();
    run = started.Finish();
  });
  return run;
}

}  // namespace torvane::test::install
