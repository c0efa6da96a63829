// Reading the trace log "c:\logs\torvane.log" back in tests.
#pragma once

#include "base/win.h"
#include "tests/support/child_process.h"

#include <ostream>
#include <string>
#include <vector>

namespace torvane::test {

// One line of the log without its time, thread and module fields.
struct LogEntry {
  std::wstring function;
  std::wstring message;
  bool operator==(const LogEntry&) const = default;
};
void PrintTo(const LogEntry& entry, std::ostream* out);

// Makes "c:\logs" exist with no "torvane.log" in it for the fixture's lifetime; afterwards the
// log is removed, and the folder too when this fixture made it. Tests that use it share the
// ctest resource lock "torvane_log".
class LogFolder {
 public:
  LogFolder();
  LogFolder(const LogFolder&) = delete;
  LogFolder& operator=(const LogFolder&) = delete;
  ~LogFolder();

 private:
  bool created_ = false;
};

inline constexpr const wchar_t* kLogFolder = L"c:\\logs";
inline constexpr const wchar_t* kLogFile = L"c:\\logs\\torvane.log";

// The log's bytes decoded as UTF-16LE, exactly as stored.
std::wstring ReadLogText();

// Splits the log into CR LF lines and checks each against the header of a function line:
// "HH:MM:SS:XXXXXXXX  torvane.exe <function> <message>" (a valid time, eight upper-case
// hexadecimal digits). A line that does not match fails the current test.
std::vector<LogEntry> ReadLogEntries();

// True when the log holds ExecFile's line for a start that Wine lost (see kWineLostStartError);
// `program` then gets the program of the command line ExecFile logged before it.
bool LogShowsWineLostStart(std::wstring* program = nullptr);

// Runs `run` from an empty log, and again (up to kWineStartAttempts in all, each lost start
// noted in the test output) while its log shows that Wine lost the start of the process it
// launched. Apart from the log, `run` itself clears whatever an earlier attempt left behind (a
// journal, a marker file).
template <typename Run>
void RepeatWhileWineLosesTheStart(Run run) {
  std::wstring program;
  RetryWhileWineLosesTheStart(program, [&] {
    ::DeleteFileW(kLogFile);
    run();
    return LogShowsWineLostStart(&program);
  });
}

}  // namespace torvane::test
