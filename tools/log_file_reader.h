// Reading a UTF-16LE log of CR LF lines that a writer may be appending to: forward from an
// offset, or the start of its last lines found from the end. Every buffer is bounded, whatever
// the file's size or its lines' lengths.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"
#include "tools/log_line.h"

#include <string>
#include <string_view>

// The longest line kept whole, in UTF-16 units (64 KiB of the file). A longer line is cut there
// and ends in U+FFFD where the rest was left out.
inline constexpr std::size_t kMaxLogLineUnits = 32768;

// Receives the whole lines (without CR LF) that pass the filter.
class LogLineSink {
 public:
  virtual ~LogLineSink() = default;
  // `cut`: the line was longer than kMaxLogLineUnits and `line` holds its beginning.
  virtual void Line(std::wstring_view line, bool cut) = 0;
};

// Opens `path` for reading with full sharing (read, write, delete), so that no writer, renamer or
// deleter is ever refused because of the reader.
torvane::unique_hfile OpenLogForReading(const std::wstring& path);

// Reads from byte `from` (the start of a line) up to `limit` or the end of the file, whichever
// comes first, and hands every whole line that matches `filter` to `sink`. Returns in `next` the
// offset after the last whole line: what follows it (a line not yet ended by CR LF) is held back
// for the next read. A read error ends the pass there; `error` then holds its number (else 0).
struct LogRead {
  ULONGLONG next = 0;
  DWORD error = 0;
};
LogRead ReadLogLines(HANDLE file, ULONGLONG from, ULONGLONG limit, const LogFilter& filter, LogLineSink& sink);

// Where a file of `size` bytes ends its whole lines, and where its last `count` lines that match
// `filter` begin; both found by reading backwards from the end, not the whole file. `error` is the
// number of a read error (nothing else is then meaningful), else 0.
struct LogTail {
  ULONGLONG start = 0;
  ULONGLONG end = 0;
  DWORD error = 0;
};
LogTail FindLogTail(HANDLE file, ULONGLONG size, ULONGLONG count, const LogFilter& filter);
