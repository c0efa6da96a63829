// Starting real processes from tests: the test executable itself in a child role, or any
// program, and waiting for it.
#pragma once

#include "base/win.h"

#include <string>
#include <string_view>
#include <vector>

namespace torvane::test {

// A child role: gets the arguments after "--child <name>", returns the process exit code.
using ChildRoleFunction = int (*)(const std::vector<std::wstring>& args);

// Registers a role at static initialisation: `static ChildRole sleeper(L"sleep", &Sleeper);`
struct ChildRole {
  ChildRole(const wchar_t* name, ChildRoleFunction function);
};

// Runs the registered role `name`; 99 when there is none.
int RunChildRole(std::wstring_view name, int argc, wchar_t** argv);

// Full path of the running test executable and of its folder (with trailing backslash).
std::wstring SelfPath();
std::wstring SelfFolder();

// Command line that starts this executable in `role` with `args`.
std::wstring ChildCommandLine(std::wstring_view role, const std::vector<std::wstring>& args = {});

// A started process; the destructor waits for it (bounded) and closes its handles.
class Process {
 public:
  // Starts `commandLine` in `currentFolder` (null: the caller's). started() tells the outcome.
  explicit Process(std::wstring commandLine, const wchar_t* currentFolder = nullptr);
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;
  ~Process();

  bool started() const { return info_.hProcess != nullptr; }
  DWORD startError() const { return startError_; }
  // Waits up to `timeoutMs`; true when the process ended.
  bool Wait(DWORD timeoutMs = 120000);
  bool HasEnded() const;
  // Exit code after Wait; STILL_ACTIVE while it runs.
  DWORD ExitCode() const;

 private:
  PROCESS_INFORMATION info_{};
  DWORD startError_ = 0;
};

// Starts `commandLine`, waits for it and returns its exit code; a start failure or a time-out
// fails the current test and returns MAXDWORD.
DWORD RunAndWait(const std::wstring& commandLine, const wchar_t* currentFolder = nullptr, DWORD timeoutMs = 120000);

// Wine now and then loses a new process before it has finished starting; CreateProcess then
// fails with ERROR_INTERNAL_ERROR, which nothing of ours produces. `Process` starts again when it sees it; a run through the code under test uses
// RepeatWhileWineLosesTheStart (log_reader.h).
inline constexpr DWORD kWineLostStartError = ERROR_INTERNAL_ERROR;
inline constexpr int kWineStartAttempts = 3;

// Quotes one argument for a Windows command line.
std::wstring Quote(std::wstring_view argument);

}  // namespace torvane::test
