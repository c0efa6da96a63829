#include "tools/log_command.h"

#include "base/log.h"
#include "tools/command_table.h"
#include "tools/log_file_reader.h"
#include "tools/log_line.h"
#include "tools/tool_output.h"

#include <cstdio>
#include <new>
#include <optional>

namespace {

constexpr DWORD kFollowPollMs = 200;
constexpr std::size_t kOutputFlushBytes = 64 * 1024;
constexpr ULONGLONG kMaxTail = 1000000000ull;
constexpr ULONGLONG kNoLimit = ~0ull;

struct LogOptions {
  std::wstring path = LogFilePath;
  std::optional<ULONGLONG> tail;
  LogFilter filter;
  bool follow = false;
};

// A decimal count without sign, at most kMaxTail.
std::optional<ULONGLONG> ParseCount(const std::wstring& text) {
  if (text.empty() || text.size() > 10) return std::nullopt;
  ULONGLONG value = 0;
  for (WCHAR c : text) {
    if (c < L'0' || c > L'9') return std::nullopt;
    value = value * 10 + static_cast<ULONGLONG>(c - L'0');
  }
  if (value > kMaxTail) return std::nullopt;
  return value;
}

// A thread id as the log writes it: one to eight hexadecimal digits, "0x" allowed before them.
std::optional<DWORD> ParseThread(std::wstring text) {
  if (text.size() > 2 && text[0] == L'0' && (text[1] == L'x' || text[1] == L'X')) text.erase(0, 2);
  if (text.empty() || text.size() > 8) return std::nullopt;
  DWORD value = 0;
  for (WCHAR c : text) {
    int digit = -1;
    if (c >= L'0' && c <= L'9') digit = c - L'0';
    if (c >= L'A' && c <= L'F') digit = c - L'A' + 10;
    if (c >= L'a' && c <= L'f') digit = c - L'a' + 10;
    if (digit < 0) return std::nullopt;
    value = (value << 4) | static_cast<DWORD>(digit);
  }
  return value;
}

// Each option once; false on anything else.
bool ParseOptions(const std::vector<std::wstring>& args, LogOptions& options) {
  bool seenFile = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::wstring& option = args[i];
    if (option == L"--follow") {
      if (options.follow) return false;
      options.follow = true;
      continue;
    }
    if (i + 1 >= args.size()) return false;
    const std::wstring& value = args[++i];
    if (option == L"--file" && !seenFile && !value.empty()) {
      seenFile = true;
      options.path = value;
    } else if (option == L"--tail" && !options.tail) {
      options.tail = ParseCount(value);
      if (!options.tail) return false;
    } else if (option == L"--thread" && !options.filter.thread) {
      options.filter.thread = ParseThread(value);
      if (!options.filter.thread) return false;
    } else if (option == L"--op" && !options.filter.operation && !value.empty()) {
      options.filter.operation = value;
    } else if (option == L"--since" && !options.filter.since && IsTimeOfDay(value)) {
      options.filter.since = value;
    } else {
      return false;
    }
  }
  return true;
}

// The selected lines on stdout in UTF-8, written in blocks of bounded size.
class StdoutSink final : public LogLineSink {
 public:
  StdoutSink() { buffer_.reserve(kOutputFlushBytes + 4 * kMaxLogLineUnits + 16); }
  void Line(std::wstring_view line, bool cut) override {
    AppendUtf8(line, buffer_);
    if (cut) buffer_ += "\xEF\xBF\xBD";  // U+FFFD where the rest of an over-long line was left out
    buffer_ += '\n';
    if (buffer_.size() >= kOutputFlushBytes) Flush();
  }
  void Flush() {
    if (!buffer_.empty()) std::fwrite(buffer_.data(), 1, buffer_.size(), stdout);
    std::fflush(stdout);
    buffer_.clear();
  }

 private:
  std::string buffer_;
};

// One line on why the log cannot be read.
int CannotRead(const std::wstring& path, DWORD error) {
  if (error == ERROR_FILE_NOT_FOUND) {
    Say("no log: " + Utf8(path) + " does not exist");
  } else if (error == ERROR_PATH_NOT_FOUND) {
    Say("no log: the folder of " + Utf8(path) + " does not exist");
  } else {
    Say("cannot read " + Utf8(path) + ": " + ErrorDescription(error));
  }
  return 1;
}

struct FileIdentity {
  DWORD volume = 0;
  DWORD indexHigh = 0;
  DWORD indexLow = 0;
  bool operator==(const FileIdentity&) const = default;
};

bool ReadIdentityAndSize(HANDLE file, FileIdentity& identity, ULONGLONG& size) {
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file, &info)) return false;
  identity = {info.dwVolumeSerialNumber, info.nFileIndexHigh, info.nFileIndexLow};
  size = (static_cast<ULONGLONG>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  return true;
}

// Prints what the log gains, polling; the file is opened only for each read, so a writer may
// delete or replace it meanwhile. A new file (or a shorter one) is read from its start. Runs until
// the process is ended (Ctrl+C), or until stdout fails (its reader has gone): 1.
int Follow(const LogOptions& options, FileIdentity identity, ULONGLONG offset, StdoutSink& sink) {
  for (;;) {
    ::Sleep(kFollowPollMs);
    const torvane::unique_hfile file = OpenLogForReading(options.path);
    FileIdentity current;
    ULONGLONG size = 0;
    if (!file || !ReadIdentityAndSize(file.get(), current, size)) continue;
    if (!(current == identity) || size < offset) {
      identity = current;
      offset = 0;
    }
    if (size > offset) {
      // A read error leaves the offset after the lines printed; the next poll tries again.
      offset = ReadLogLines(file.get(), offset, kNoLimit, options.filter, sink).next;
      sink.Flush();
      if (std::ferror(stdout)) return 1;
    }
  }
}

int Run(const LogOptions& options) {
  StdoutSink sink;
  FileIdentity identity;
  ULONGLONG offset = 0;
  {
    const torvane::unique_hfile file = OpenLogForReading(options.path);
    ULONGLONG size = 0;
    if (!file) return CannotRead(options.path, ::GetLastError());
    if (!ReadIdentityAndSize(file.get(), identity, size)) return CannotRead(options.path, ::GetLastError());
    LogRead read;
    if (options.tail) {
      // The lines appended after the size was read wait for --follow.
      const LogTail tail = FindLogTail(file.get(), size, *options.tail, options.filter);
      if (tail.error != 0) return CannotRead(options.path, tail.error);
      read = ReadLogLines(file.get(), tail.start, tail.end, options.filter, sink);
    } else {
      read = ReadLogLines(file.get(), 0, kNoLimit, options.filter, sink);
    }
    sink.Flush();
    // What was read is printed; the failure is the last line.
    if (read.error != 0) return CannotRead(options.path, read.error);
    offset = read.next;
  }
  if (std::ferror(stdout)) return 1;
  if (options.follow) return Follow(options, identity, offset, sink);
  return 0;
}

}  // namespace

int RunLogCommand(const std::vector<std::wstring>& args) {
  LogOptions options;
  if (!ParseOptions(args, options)) return kWrongArguments;
  try {
    return Run(options);
  } catch (const std::bad_alloc&) {
    Say("log: out of memory");
    return 1;
  }
}
