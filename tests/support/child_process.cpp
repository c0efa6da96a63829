#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <map>

namespace torvane::test {
namespace {

std::map<std::wstring, ChildRoleFunction, std::less<>>& Roles() {
  static std::map<std::wstring, ChildRoleFunction, std::less<>> roles;
  return roles;
}

}  // namespace

ChildRole::ChildRole(const wchar_t* name, ChildRoleFunction function) { Roles()[name] = function; }

int RunChildRole(std::wstring_view name, int argc, wchar_t** argv) {
  const auto found = Roles().find(name);
  if (found == Roles().end()) return 99;
  return found->second(std::vector<std::wstring>(argv, argv + argc));
}

std::wstring SelfPath() {
  std::wstring path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return path;
}

std::wstring SelfFolder() {
  std::wstring path = SelfPath();
  path.resize(path.find_last_of(L'\\') + 1);
  return path;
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
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  quoted += L'"';
  return quoted;
}

std::wstring ChildCommandLine(std::wstring_view role, const std::vector<std::wstring>& args) {
  std::wstring line = Quote(SelfPath()) + L" --child " + std::wstring(role);
  for (const std::wstring& arg : args) line += L" " + Quote(arg);
  return line;
}

Process::Process(std::wstring commandLine, const wchar_t* currentFolder) {
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  for (int attempt = 0; attempt < kWineStartAttempts; ++attempt) {
    if (::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, currentFolder, &startup,
                         &info_)) {
      startError_ = 0;
      return;
    }
    startError_ = ::GetLastError();
    info_ = PROCESS_INFORMATION{};
    if (startError_ != kWineLostStartError) return;
  }
}

Process::~Process() {
  if (!started()) return;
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
  DWORD code = MAXDWORD;
  if (started()) ::GetExitCodeProcess(info_.hProcess, &code);
  return code;
}

DWORD RunAndWait(const std::wstring& commandLine, const wchar_t* currentFolder, DWORD timeoutMs) {
  Process process(commandLine, currentFolder);
  if (!process.started()) {
    ADD_FAILURE() << "could not start " << ::testing::PrintToString(commandLine) << ": error " << process.startError();
    return MAXDWORD;
  }
  if (!process.Wait(timeoutMs)) {
    ADD_FAILURE() << "timed out: " << ::testing::PrintToString(commandLine);
    return MAXDWORD;
  }
  return process.ExitCode();
}

}  // namespace torvane::test
