// Starting real processes from tests: the test executable itself in a child role, or any
// program, and waiting for it.
#pragma once

#include "base/win.h"

#include <initializer_list>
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
// Its file name ("standins_tests.exe"), as journals name callers.
std::wstring SelfFileName();

// Command line that starts this executable in `role` with `args`.
std::wstring ChildCommandLine(std::wstring_view role, const std::vector<std::wstring>& args = {});
// Command line that starts the copy `programPath` of this executable in `role` with `args`.
std::wstring ChildCommandLineFor(const std::wstring& programPath, std::wstring_view role,
                                 std::initializer_list<std::wstring> args);

// Wine now and then loses a new process before it has finished starting; CreateProcess then
// fails with ERROR_INTERNAL_ERROR, which nothing of ours produces. Every start of a process by a
// test goes through StartProcess, which starts again when it sees it; a run through the code under
// test uses RepeatWhileWineLosesTheStart (log_reader.h) or RetryWhileWineLosesTheStart. At most
// kWineStartAttempts runs, and every start that Wine lost leaves one line in the test output, so
// the whole run's output shows how often it happened.
inline constexpr DWORD kWineLostStartError = ERROR_INTERNAL_ERROR;
inline constexpr int kWineStartAttempts = 3;

// Prints the line for a start of `program` that Wine lost on attempt `attempt`; the last error
// stays as it was.
void NoteWineLostStart(std::wstring_view program, int attempt);

// Calls `attempt` (which answers true when Wine lost the start it made) until it answers false,
// at most kWineStartAttempts times, noting every lost start of `program` (read after each
// attempt, which may fill it in); true when the last one was lost too.
template <typename Attempt>
bool RetryWhileWineLosesTheStart(const std::wstring& program, Attempt attempt) {
  for (int n = 1;; ++n) {
    if (!attempt()) return false;
    NoteWineLostStart(program, n);
    if (n == kWineStartAttempts) return true;
  }
}

// Calls `launch` (a launcher under test that answers bool and sets the last error) again while it
// fails because Wine lost the start of `program`, up to kWineStartAttempts calls in all. The last
// error stays as the last call left it.
template <typename Launch>
bool LaunchWhileWineLosesTheStart(const std::wstring& program, Launch launch) {
  bool launched = false;
  RetryWhileWineLosesTheStart(program, [&] {
    launched = launch();
    return !launched && ::GetLastError() == kWineLostStartError;
  });
  return launched;
}

// The program a command line starts: its first word, without quotes.
std::wstring ProgramOf(std::wstring_view commandLine);

// How StartProcess starts a process. Standard handles given here (any of them) are passed with
// STARTF_USESTDHANDLES; `inheritHandles` is CreateProcess's bInheritHandles.
struct StartOptions {
  const wchar_t* currentFolder = nullptr;  // null: the caller's
  HANDLE input = nullptr;
  HANDLE output = nullptr;
  HANDLE error = nullptr;
  bool inheritHandles = false;
};

// Starts `commandLine`, again while Wine loses the start (see above). Returns 0 with `started`
// filled, or the error of the last attempt with `started` empty.
DWORD StartProcess(const std::wstring& commandLine, const StartOptions& options, PROCESS_INFORMATION& started);

// A started process; the destructor waits for it (bounded) and closes its handles.
class Process {
 public:
  // Starts `commandLine` in `currentFolder` (null: the caller's). started() tells the outcome.
  explicit Process(const std::wstring& commandLine, const wchar_t* currentFolder = nullptr);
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

// Quotes one argument for a Windows command line.
std::wstring Quote(std::wstring_view argument);

}  // namespace torvane::test
