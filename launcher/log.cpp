#include "launcher/log.h"

#include "launcher/bounded_string.h"
#include "launcher/unique_resource.h"

#include <cwchar>
#include <new>
#include <string>

namespace {

using torvane::unique_hfile;

// Writers of this log serialise their appends on one byte far beyond any real log size.
// Windows appends a FILE_APPEND_DATA write atomically by itself; Wine positions such a write
// at the end without holding the position, so two processes could overwrite each other's lines
// there. The lock covers no data, so readers and writers that do not take it are not hindered.
constexpr DWORD kAppendLockOffsetLow = 0xFFFFFFFE;
constexpr DWORD kAppendLockOffsetHigh = 0x7FFFFFFF;

enum class HeaderStyle { WithFunction, ModuleOnly };

// "HH:MM:SS" of the local wall-clock time.
void AppendTime(std::wstring& line) {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  WCHAR text[16];
  StringCchPrintfW(text, 16, L"%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
  line += text;
}

// ":%08X %12s " or ":%08X:%-12s ". The module field pads short names and never cuts long ones.
void AppendHeader(std::wstring& line, LPCWSTR module, HeaderStyle style) {
  WCHAR threadId[16];
  StringCchPrintfW(threadId, 16, L":%08X", static_cast<unsigned>(::GetCurrentThreadId()));
  line += threadId;
  constexpr std::size_t kModuleField = 12;
  const std::size_t moduleLength = wcslen(module);
  const std::size_t padding = moduleLength < kModuleField ? kModuleField - moduleLength : 0;
  if (style == HeaderStyle::WithFunction) {
    line += L' ';
    line.append(padding, L' ');
    line += module;
  } else {
    line += L':';
    line += module;
    line.append(padding, L' ');
  }
  line += L' ';
}

unique_hfile OpenForAppend(LPCWSTR path) {
  // OPEN_ALWAYS creates the file but never a folder: without "c:\logs" the open fails.
  return unique_hfile(::CreateFileW(path, FILE_APPEND_DATA,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
}

bool AppendLine(LPCWSTR path, const std::wstring& line) {
  const unique_hfile file = OpenForAppend(path);
  if (!file) return false;

  const std::size_t byteCount = line.size() * sizeof(WCHAR);
  if (byteCount > MAXDWORD) return false;

  OVERLAPPED lockRange{};
  lockRange.Offset = kAppendLockOffsetLow;
  lockRange.OffsetHigh = kAppendLockOffsetHigh;
  const bool locked = ::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockRange) != FALSE;

  DWORD written = 0;
  const BOOL ok = ::WriteFile(file.get(), line.data(), static_cast<DWORD>(byteCount), &written, nullptr);

  if (locked) {
    OVERLAPPED unlockRange{};
    unlockRange.Offset = kAppendLockOffsetLow;
    unlockRange.OffsetHigh = kAppendLockOffsetHigh;
    ::UnlockFileEx(file.get(), 0, 1, 0, &unlockRange);
  }
  return ok && written == byteCount;
}

bool WriteLine(LPCWSTR path, LPCWSTR module, LPCWSTR function, LPCWSTR message, HeaderStyle style) {
  try {
    std::wstring line;
    line.reserve(64 + wcslen(module) + (function ? wcslen(function) : 0) + wcslen(message));
    AppendTime(line);
    AppendHeader(line, module, style);
    if (style == HeaderStyle::WithFunction) {
      line += function;
      line += L' ';
    }
    line += message;
    line += L"\r\n";
    return AppendLine(path, line);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

// Callers log a failure and then report the system's error number: writing the line must not
// change the thread's last error.
class LastErrorKeeper {
 public:
  LastErrorKeeper() noexcept : error_(::GetLastError()) {}
  LastErrorKeeper(const LastErrorKeeper&) = delete;
  LastErrorKeeper& operator=(const LastErrorKeeper&) = delete;
  ~LastErrorKeeper() { ::SetLastError(error_); }

 private:
  DWORD error_;
};

}  // namespace

bool WriteLog(LPCWSTR path, int level, int mask, LPCWSTR module, LPCWSTR function, LPCWSTR message) {
  const LastErrorKeeper keeper;
  if (path == nullptr || module == nullptr || function == nullptr || message == nullptr) return false;
  if ((level & mask) == 0) return true;
  return WriteLine(path, module, function, message, HeaderStyle::WithFunction);
}

bool WriteModuleLog(LPCWSTR path, int level, int mask, LPCWSTR module, LPCWSTR message) {
  const LastErrorKeeper keeper;
  if (path == nullptr || module == nullptr || message == nullptr) return false;
  if ((level & mask) == 0) return true;
  return WriteLine(path, module, nullptr, message, HeaderStyle::ModuleOnly);
}
