/*
 * Implements the console-run and shell-run commands: each checks its argument count and wait
 * value, starts the program through ExecFileAsConsoleUser or ShellExecuteAndWait, and hands the
 * outcome to Report. Report prints "failed" with the saved error when nothing started; otherwise
 * one "started:" line tells apart a process still running, no process to wait for, and a real exit
 * code.
 */
#include "tools/process_commands.h"

#include "process/exec_file_as_console_user.h"
#include "process/shell_execute_and_wait.h"
#include "base/win.h"
#include "tools/tool_output.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace {

constexpr int kExitStarted = 0;
constexpr int kExitFailed = 1;
constexpr int kExitWrongArguments = -1;
// ShellExecuteAndWait leaves the exit code untouched when the shell started no process.
constexpr DWORD kNoExitCode = 0xDEADBEEF;

// "0" to "255" in decimal, nothing else.
std::optional<BYTE> ParseWait(const std::wstring& text) {
  // At most three digits, so "256" reaches the range check below and "1000" is refused here.
  if (text.empty() || text.size() > 3) return std::nullopt;
  unsigned value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<unsigned>(c - L'0');
  }
  if (value > 255) return std::nullopt;
  return static_cast<BYTE>(value);
}

int Report(bool started, DWORD lastError, DWORD exitCode) {
  if (!started) {
    Say("failed: " + ErrorDescription(lastError));
    return kExitFailed;
  }
  std::string line = "started: ";
  // The value that marks a process as not yet ended; printed with its number.
  if (exitCode == STILL_ACTIVE) {
    line += "still running (";
    line += std::to_string(STILL_ACTIVE);
    line += ')';
  } else if (exitCode == kNoExitCode) {
    line += "no process to wait for";
  } else {
    line += "exit code ";
    line += std::to_string(exitCode);
  }
  Say(line);
  return kExitStarted;
}

}  // namespace

int ConsoleRunCommand(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return kExitWrongArguments;
  const std::optional<BYTE> wait = ParseWait(args[0]);
  if (!wait) return kExitWrongArguments;
  std::wstring commandLine = args[1];  // the operation wants it writable
  // Preset so that Report can tell when the call left the exit code untouched.
  DWORD exitCode = kNoExitCode;
  const bool started = ExecFileAsConsoleUser(commandLine.data(), *wait, &exitCode);
  // Saved at once, before Report's own calls can replace it.
  const DWORD lastError = ::GetLastError();
  return Report(started, lastError, exitCode);
}

int ShellRunCommand(const std::vector<std::wstring>& args) {
  if (args.size() != 4) return kExitWrongArguments;
  const std::optional<BYTE> wait = ParseWait(args[3]);
  if (!wait) return kExitWrongArguments;
  DWORD exitCode = kNoExitCode;
  const bool started =
      ShellExecuteAndWait(args[0].c_str(), args[1].c_str(), args[2].c_str(), SW_SHOWNORMAL, *wait, &exitCode);
  const DWORD lastError = ::GetLastError();
  return Report(started, lastError, exitCode);
}
