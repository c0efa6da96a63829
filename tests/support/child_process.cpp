/*
 * Lets a test start its own executable in a named role, or any other program, and wait for it.
 * Role functions go into a name-keyed table, and RunChildRole looks a name up there and calls the
 * role with the given arguments. Command lines are built with Quote so that CommandLineToArgvW
 * gives each argument back unchanged. Every start goes through StartProcess, which repeats
 * CreateProcessW while it fails with kWineLostStartError. Process owns the handles that come back
 * until its destructor waits, terminates the process if it is still running and closes them.
 */
#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>

namespace torvane::test {
namespace {

// The table is a function-local static built on first use, so ChildRole objects constructed during
// static initialisation of other files find it ready whatever the initialisation order;
// std::less<> lets find take a wstring_view without building a wstring.
std::map<std::wstring, ChildRoleFunction, std::less<>>& Roles() {
  static std::map<std::wstring, ChildRoleFunction, std::less<>> roles;
  return roles;
}

}  // namespace

// A second registration under the same name replaces the first.
ChildRole::ChildRole(const wchar_t* name, ChildRoleFunction function) { Roles()[name] = function; }

int RunChildRole(std::wstring_view name, int argc, wchar_t** argv) {
  const auto found = Roles().find(name);
  if (found == Roles().end()) return 99;
  // All argc entries of argv are copied, in order, into the vector the role receives.
  return found->second(std::vector<std::wstring>(argv, argv + argc));
}

std::wstring SelfPath() {
  // 32768 wide characters is room for the longest extended-length path; the buffer is then shrunk
  // to the length the call returns.
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

std::wstring SelfFolder() {
  std::wstring path = SelfPath();
  // When the path holds no backslash, find_last_of gives npos, and npos + 1 wraps to 0, which
  // leaves an empty string.
  path.resize(path.find_last_of(L'\\') + 1);
  return path;
}

std::wstring SelfFileName() {
  const std::wstring path = SelfPath();
  // Without a backslash the whole path is returned.
  return path.substr(path.find_last_of(L'\\') + 1);
}

std::wstring Quote(std::wstring_view argument) {
  // As CommandLineToArgvW reads it back: backslashes are literal except before a quote, where
  // each one must be doubled (and the quote itself escaped).
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are held until the next character decides how many are written. For a\"b the
    // held backslash becomes 2·1+1 = 3 before the quote, giving a\\\"b; before any other character
    // they are written as they came.
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring ChildCommandLine(std::wstring_view role, const std::vector<std::wstring>& args) {
  // The role name is appended unquoted, so it has to be one word without spaces; each argument is
  // quoted.
  std::wstring line = Quote(SelfPath()) + L" --child " + std::wstring(role);
  for (const std::wstring& arg : args) line += L" " + Quote(arg);
  return line;
}

void NoteWineLostStart(std::wstring_view program, int attempt) {
  // printf and fflush may change the last error; it is saved here and restored below so the caller
  // still sees the error of the failed start.
  const DWORD lastError = ::GetLastError();
  std::printf("note: Wine lost the start of %s (attempt %d of %d)\n",
              ::testing::PrintToString(std::wstring(program)).c_str(), attempt, kWineStartAttempts);
  std::fflush(stdout);
  ::SetLastError(lastError);
}

std::wstring ProgramOf(std::wstring_view commandLine) {
  if (commandLine.starts_with(L'"')) {
    const std::size_t end = commandLine.find(L'"', 1);
    // With no closing quote the substring runs to the end of the line.
    return std::wstring(commandLine.substr(1, end == std::wstring_view::npos ? end : end - 1));
  }
  // An unquoted program ends at the first space, or is the whole line when there is none.
  return std::wstring(commandLine.substr(0, commandLine.find(L' ')));
}

DWORD StartProcess(const std::wstring& commandLine, const StartOptions& options, PROCESS_INFORMATION& started) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  // Standard handles are passed only when at least one is given; any of the three left unset is
  // then passed as null.
  if (options.input != nullptr || options.output != nullptr || options.error != nullptr) {
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = options.input;
    startup.hStdOutput = options.output;
    startup.hStdError = options.error;
  }
  DWORD error = 0;
  // The attempt answers true only for kWineLostStartError, so success or any other error ends the
  // loop at once; after kWineStartAttempts lost starts, error keeps kWineLostStartError.
  RetryWhileWineLosesTheStart(ProgramOf(commandLine), [&] {
    std::wstring line = commandLine;  // CreateProcessW may write to it
    started = PROCESS_INFORMATION{};
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, options.inheritHandles ? TRUE : FALSE, 0, nullptr,
                         options.currentFolder, &startup, &started)) {
      error = 0;
      return false;
    }
    error = ::GetLastError();
    // Cleared again so that a failure leaves started empty; Process::started reads success from
    // hProcess.
    started = PROCESS_INFORMATION{};
    return error == kWineLostStartError;
  });
  return error;
}

Process::Process(const std::wstring& commandLine, const wchar_t* currentFolder) {
  StartOptions options;
  options.currentFolder = currentFolder;
  startError_ = StartProcess(commandLine, options, info_);
}

Process::~Process() {
  if (!started()) return;
  // Wait uses its default bound of 120000 ms, so a child that does not end holds the destructor up
  // to two minutes before it is terminated with exit code 1.
  if (!Wait()) ::TerminateProcess(info_.hProcess, 1);  // leave no process behind
  ::CloseHandle(info_.hThread);
  ::CloseHandle(info_.hProcess);
}

bool Process::Wait(DWORD timeoutMs) {
  return started() && ::WaitForSingleObject(info_.hProcess, timeoutMs) == WAIT_OBJECT_0;
}

bool Process::HasEnded() const {
  return started() && ::WaitForSingleObject(info_.hProcess, 0) == WAIT_OBJECT_0;
}

DWORD Process::ExitCode() const {
  // MAXDWORD is what a process that never started reports.
  DWORD code = MAXDWORD;
  if (started()) ::GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

DWORD RunAndWait(const std::wstring& commandLine, const wchar_t* currentFolder, DWORD timeoutMs) {
  Process process(commandLine, currentFolder);
  if (!process.started()) {
    // ADD_FAILURE is non-fatal, so the test goes on and receives MAXDWORD in place of an exit
    // code.
    ADD_FAILURE() << "could not start " << ::testing::PrintToString(commandLine) << ": error " << process.startError();
    return MAXDWORD;
  }
  if (!process.Wait(timeoutMs)) {
    ADD_FAILURE() << "timed out: " << ::testing::PrintToString(commandLine);
    return MAXDWORD;
  }
  return process.ExitCode();
}

std::wstring ChildCommandLineFor(const std::wstring& programPath, std::wstring_view role,
                                 std::initializer_list<std::wstring> args) {
  // Same form as ChildCommandLine but with the given executable path: role sleep with {"5"} gives
  // "c:\t\x.exe" --child sleep "5".
  std::wstring line = Quote(programPath) + L" --child " + std::wstring(role);
  for (const std::wstring& arg : args) line += L" " + Quote(arg);
  return line;
}

}  // namespace torvane::test
