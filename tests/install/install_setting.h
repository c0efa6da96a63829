// The setting of the install tests: an agent's module folder with the product's libraries (the
// stand-ins), a build server that publishes service packs in folders of its own, runs of
// `tvupgrade install` in the module folder, and what they leave behind: the log, the folder, the
// journals of the stand-ins and of the server.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"
#include "tests/support/log_reader.h"
#include "tests/support/loopback_servers.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::test::install {

using Lines = std::vector<LogEntry>;

inline constexpr const wchar_t* kDriver = L"InstallTARNSPEx";
inline constexpr const wchar_t* kServicePack = L"spsample.exe";  // the sample set-up program
inline constexpr const wchar_t* kTool = L"tvupgrade.exe";
inline constexpr const wchar_t* kSpJournal = L"spsample.journal";

// ---------------------------------------------------------------------------------------------
// Descriptors.

// The four keys of section "setup64"; an absent key is left out of the text.
struct DescriptorKeys {
  std::optional<std::string> file;
  std::optional<std::string> fileLength;
  std::optional<std::string> crc32;
  std::optional<std::string> md5;
};

// The descriptor's text: section "setup64" with the keys that are present.
std::string DescriptorText(const DescriptorKeys& keys);

// The keys that describe the file at `path` as it is, under the name `name`: its length and
// CRC-32 as eight hexadecimal digits and its MD5 as 32, computed by the system (not by the
// library, whose checksum faults would otherwise pass every install test).
DescriptorKeys KeysOf(const std::wstring& path, const std::wstring& name);

std::string Narrow(const std::wstring& ascii);
std::wstring Widen(const std::string& ascii);

// ---------------------------------------------------------------------------------------------
// The build server, started once per test suite; each case publishes in a folder of its own.

class Publisher {
 public:
  explicit Publisher(const BuildServer& server) : server_(server) {}

  // Creates the server folder `folder` (a plain name) and returns its base URL with a trailing
  // slash.
  std::wstring Folder(const std::wstring& folder) const;
  // Puts the file `source` in the server folder under `name`.
  void Copy(const std::wstring& folder, const std::wstring& source, const std::wstring& name) const;
  void Write(const std::wstring& folder, const std::wstring& name, std::string_view bytes) const;
  // Publishes a copy of `source` as `name` and its descriptor "torva.ini", changed by `change`
  // when given; returns the folder's base URL.
  std::wstring ServicePack(const std::wstring& folder, const std::wstring& source, const std::wstring& name,
                           void (*change)(DescriptorKeys&) = nullptr) const;
  std::wstring Path(const std::wstring& folder, const std::wstring& name) const;

  // The requests the server journalled since `mark` (a count of lines, from Mark()).
  std::size_t Mark() const { return server_.JournalLines().size(); }
  std::vector<std::string> RequestsSince(std::size_t mark) const;

 private:
  const BuildServer& server_;
};

// A URL on 127.0.0.1 whose port refuses every connection: held by this test program for its
// whole run, so that no other process can start listening there.
std::wstring DeadUrl(const std::wstring& path);

// ---------------------------------------------------------------------------------------------
// The module folder.

struct ModuleFolderOptions {
  std::size_t length = 0;        // 0: any; else the exact length of TempFolder(length)
  std::wstring subfolder = {};   // a folder inside it that becomes the module folder
  std::wstring program = kTool;  // the file name under which the program runs there
  bool testProgram = false;      // this test program instead of tvupgrade.exe
};

// What a run of the program printed and returned.
struct RunResult {
  DWORD exitCode = MAXDWORD;
  std::string out;  // standard output, CR LF turned into LF
};

class ModuleFolder;

// The program of a module folder, started from the current folder C:\ with its standard output
// kept; the test may look at the folder while it runs.
class StartedRun {
 public:
  StartedRun(const ModuleFolder& folder, const std::vector<std::wstring>& args);
  StartedRun(const StartedRun&) = delete;
  StartedRun& operator=(const StartedRun&) = delete;
  ~StartedRun() { Finish(); }

  bool Ended() const { return !run_ || run_->Ended(); }
  // Waits (bounded) for the end; the exit code as a Windows parent sees it, all 32 bits.
  RunResult Finish();

 private:
  std::unique_ptr<ProgramRun> run_;
};

class ModuleFolder {
 public:
  explicit ModuleFolder(const ModuleFolderOptions& options = {});
  ModuleFolder(const ModuleFolder&) = delete;
  ModuleFolder& operator=(const ModuleFolder&) = delete;

  // The folder with its trailing backslash, as the tests created it (8.3 names unless a
  // subfolder says otherwise).
  const std::wstring& path() const { return path_; }
  std::wstring operator/(std::wstring_view name) const { return path_ + std::wstring(name); }
  const std::wstring& program() const { return program_; }

  void WriteFile(const std::wstring& name, std::string_view bytes) const;
  // The names of the files in the folder, the journals ("*.journal") left out.
  std::set<std::wstring> Files() const;
  // The journal `name` ("dastrel.journal", "spsample.journal" ...) as lines.
  std::vector<std::string> Journal(const wchar_t* name) const;
  // Removes the journals of the stand-ins and of the service pack.
  void ClearRunTraces() const;

  // Runs `tvupgrade install <first> <second>` from the current folder C:\ (standard output
  // kept), from an empty log and without journals, again while Wine loses a process start.
  RunResult Install(const std::wstring& first, const std::wstring& second) const {
    RunResult run;
    RepeatWhileWineLosesTheStart([&] {
      ClearRunTraces();
      run = RunProgram({L"install", first, second});
    });
    return run;
  }
  // Runs the program with `args`, waits, and returns what it printed and returned.
  RunResult RunProgram(const std::vector<std::wstring>& args) const;

 private:
  TempFolder root_;
  std::wstring path_;
  std::wstring program_;
};

// ---------------------------------------------------------------------------------------------
// The log.

// The lines of one download through `DownloadTARNSPServicePack` whose first URL delivers at once.
Lines DirectDownload(const std::wstring& url, const std::wstring& localPath);
// The lines of one INET_DownloadFile2 attempt that fails directly and then without a proxy (the
// stand-in's default settings) with the download library's status `status`.
Lines FailedAttempt(const std::wstring& url, const std::wstring& localPath, int status);
// The message of INET_DownloadFile2's direct attempt for `url` and `localPath`.
std::wstring DirectCall(const std::wstring& url, const std::wstring& localPath);
// The driver's four lines before a download.
Lines DownloadCall(const std::wstring& first, const std::wstring& second, const std::wstring& localPath);
// The set-up command line that the driver builds for the plain file name `name`.
std::wstring CommandLine(const std::wstring& folder, const std::wstring& name);
// The lines from the service pack's successful download to the driver's "end.": the check, the
// start with `commandLine` and the service pack's own lines while it runs.
Lines VerifiedAndRun(const std::wstring& commandLine);

// The lines of `function` only.
Lines LinesOf(const Lines& lines, const std::wstring& function);
// Compares two logs line by line, naming the first line that differs.
// The service pack's own lines, which may come before ExecFile's "Before WaitForSingleObject",
// are compared as if they came after it.
void ExpectSameLines(const Lines& actual, const Lines& expected);

// The append lock of a file that several processes append to: the log, whose writer takes it
// for every line, and the stand-ins' journals, likewise. While a test holds a journal's lock,
// the stand-in waits at its next append; the log's writer waits at most 200 ms per line and then
// appends without the lock, so holding the log's lock delays a run but never holds it. (A test
// stops a run at a known point with a stand-in's pause point: tests/support/standin_pause.h.)
class AppendLock {
 public:
  explicit AppendLock(std::wstring path) : path_(std::move(path)) {}
  AppendLock(const AppendLock&) = delete;
  AppendLock& operator=(const AppendLock&) = delete;
  ~AppendLock() { Release(); }

  // Waits until the lock is held (a writer in the middle of its append finishes first).
  void Take();
  void Release();

 private:
  std::wstring path_;
  HANDLE file_ = INVALID_HANDLE_VALUE;
};

// Waits (bounded) until `condition` holds; false when `run` ended first or time ran out (the
// latter with a test failure).
template <typename Condition>
bool WaitFor(Condition condition, const StartedRun& run, const char* what) {
  for (int waited = 0; waited < 60000; ++waited) {
    if (condition()) return true;
    if (run.Ended()) return condition();
    ::Sleep(1);
  }
  ADD_FAILURE() << "waited in vain for " << what;
  return false;
}

// The number of times the log holds the line "<function> <message>".
int CountLogLines(const std::wstring& functionAndMessage);

// What another process gets when it tries to change `file`: to open it for writing, to open it
// for deletion, to move `replacement` over it (when one is given) and to rename it (and back);
// 0 where it could.
struct ChangeAttempts {
  DWORD write = 0;
  DWORD deleteAccess = 0;
  DWORD replace = 0;
  DWORD rename = 0;
};
ChangeAttempts TryToChange(const std::wstring& file, const std::wstring& replacement = {});

// Runs `tvupgrade install <base> <dead mirror>` in `folder` while the sample service pack stops
// at its pause point until the test lets it go on, again while Wine loses a process start. At
// each log line of `pauses` (the last one reached while the sample has stopped, so the driver
// cannot be past ExecFile's wait), notes what TryToChange(`file`, `replacement`) gets in
// `*seen`, one entry per pause reached.
RunResult InstallTryingToChange(const ModuleFolder& folder, const std::wstring& base,
                                const std::vector<std::wstring>& pauses, const std::wstring& file,
                                const std::wstring& replacement, std::vector<ChangeAttempts>* seen);

// True while an installation holds the event "torva" (as seen from this test program).
bool EventHeld();

// The path part of a URL on the build server ("/folder/torva.ini"), as its journal shows it.
std::string RequestPath(const std::wstring& url);

// One build server for all cases of a test suite, and an empty log for each case.
class InstallTest : public testing::Test {
 protected:
  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static const BuildServer& Server();

  LogFolder logs_;
  Publisher publish_{Server()};
};

}  // namespace torvane::test::install
