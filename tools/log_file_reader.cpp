#include "tools/log_file_reader.h"

#include <algorithm>
#include <vector>

namespace {

constexpr WCHAR kCr = L'\r';
constexpr WCHAR kLf = L'\n';
constexpr DWORD kChunkBytes = 64 * 1024;
// Enough of a line's beginning for its header and operation field.
constexpr ULONGLONG kHeadBytes = 1024;

// Reads up to `bytes` at `offset`; the count read, 0 at the end of the file or on an error, whose
// number goes to `error` (the end of the file is no error).
DWORD ReadAt(HANDLE file, ULONGLONG offset, void* buffer, DWORD bytes, DWORD& error) {
  OVERLAPPED at{};
  at.Offset = static_cast<DWORD>(offset);
  at.OffsetHigh = static_cast<DWORD>(offset >> 32);
  DWORD read = 0;
  if (!::ReadFile(file, buffer, bytes, &read, &at)) {
    const DWORD lastError = ::GetLastError();
    if (lastError != ERROR_HANDLE_EOF) error = lastError;
    return 0;
  }
  return read;
}

// Collects one line, keeping at most kMaxLogLineUnits of it.
class LineAssembler {
 public:
  LineAssembler() { line_.reserve(kMaxLogLineUnits); }
  void Add(WCHAR unit) {
    if (line_.size() < kMaxLogLineUnits) {
      line_.push_back(unit);
    } else {
      cut_ = true;
    }
  }
  void Emit(const LogFilter& filter, LogLineSink& sink) {
    if (filter.Matches(line_)) sink.Line(line_, cut_);
    line_.clear();
    cut_ = false;
  }

 private:
  std::wstring line_;
  bool cut_ = false;
};

}  // namespace

torvane::unique_hfile OpenLogForReading(const std::wstring& path) {
  return torvane::unique_hfile(::CreateFileW(path.c_str(), GENERIC_READ,
                                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                             OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
}

LogRead ReadLogLines(HANDLE file, ULONGLONG from, ULONGLONG limit, const LogFilter& filter, LogLineSink& sink) {
  LogRead result;
  std::vector<WCHAR> chunk(kChunkBytes / sizeof(WCHAR));
  LineAssembler line;
  bool pendingCr = false;  // a CR ended the data read so far; the next unit decides
  ULONGLONG lineStart = from;
  ULONGLONG at = from;
  while (at < limit) {
    const DWORD want = static_cast<DWORD>(std::min<ULONGLONG>(kChunkBytes, limit - at)) & ~1u;
    const DWORD units = want == 0 ? 0 : ReadAt(file, at, chunk.data(), want, result.error) / sizeof(WCHAR);
    if (units == 0) break;
    for (DWORD i = 0; i < units; ++i) {
      const WCHAR unit = chunk[i];
      if (pendingCr) {
        pendingCr = false;
        if (unit == kLf) {
          line.Emit(filter, sink);
          lineStart = at + (i + 1) * sizeof(WCHAR);
          continue;
        }
        line.Add(kCr);
      }
      if (unit == kCr) {
        pendingCr = true;
      } else {
        line.Add(unit);
      }
    }
    at += units * sizeof(WCHAR);
  }
  result.next = lineStart;
  return result;
}

LogTail FindLogTail(HANDLE file, ULONGLONG size, ULONGLONG count, const LogFilter& filter) {
  LogTail tail;
  std::vector<WCHAR> chunk(kChunkBytes / sizeof(WCHAR));
  std::vector<WCHAR> head(kHeadBytes / sizeof(WCHAR));
  bool haveEnd = false;
  ULONGLONG contentEnd = 0;  // where the CR LF of the line being looked at begins
  ULONGLONG matched = 0;
  ULONGLONG hi = size & ~1ull;
  while (hi > 0) {
    const ULONGLONG lo = hi > kChunkBytes ? hi - kChunkBytes : 0;
    const DWORD units = ReadAt(file, lo, chunk.data(), static_cast<DWORD>(hi - lo), tail.error) / sizeof(WCHAR);
    if (tail.error != 0) return tail;
    const ULONGLONG top = lo + units * sizeof(WCHAR);
    // CR LF pairs, last first; a pair across the chunk's lower edge is found in the next chunk.
    for (DWORD i = units >= 2 ? units - 2 : 0; units >= 2; --i) {
      if (chunk[i] == kCr && chunk[i + 1] == kLf) {
        const ULONGLONG crAt = lo + i * sizeof(WCHAR);
        const ULONGLONG start = crAt + 2 * sizeof(WCHAR);
        if (!haveEnd) {
          haveEnd = true;
          tail.end = start;
          if (count == 0) {
            tail.start = start;
            return tail;
          }
        } else {
          bool matches = filter.empty();
          if (!matches) {
            const ULONGLONG headEnd = std::min(contentEnd, start + kHeadBytes);
            std::wstring_view text;
            if (headEnd <= top) {
              text = std::wstring_view(chunk.data() + (start - lo) / sizeof(WCHAR), (headEnd - start) / sizeof(WCHAR));
            } else {
              const DWORD read = ReadAt(file, start, head.data(), static_cast<DWORD>(headEnd - start), tail.error);
              if (tail.error != 0) return tail;
              text = std::wstring_view(head.data(), read / sizeof(WCHAR));
            }
            matches = filter.Matches(text);
          }
          if (matches && ++matched == count) {
            tail.start = start;
            return tail;
          }
        }
        contentEnd = crAt;
      }
      if (i == 0) break;
    }
    if (lo == 0) break;
    hi = lo + sizeof(WCHAR);
  }
  // Fewer lines than asked for: all of them, from the first.
  tail.start = 0;
  return tail;
}
