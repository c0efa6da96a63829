#include "base/log.h"

#include "base/bounded_string.h"
#include "base/log_internal.h"
#include "base/system_function.h"
#include "base/unique_resource.h"

#include <winternl.h>

#include <cwchar>
#include <new>
#include <string>

namespace torvane::log_internal {

namespace {

// UNICODE_STRING counts bytes in 16 bits.
constexpr std::size_t kMaxNameBytes = 0xFFFE;

// Read access is what LockFileEx needs; append-only data access keeps every write at the end.
constexpr ACCESS_MASK kLogFileAccess = GENERIC_READ | FILE_APPEND_DATA;

// "HH:MM:SS" of the local wall-clock time.
void AppendTime(std::wstring& line) {
  SYSTEMTIME now{};
  ::GetLocalTime(&now);
  WCHAR text[16];
  StringCchPrintfW(text, 16, L"%02u:%02u:%02u", now.wHour, now.wMinute, now.wSecond);
  line += text;
}

// ":%08X %12s " (with a function) or ":%08X:%-12s " (without). The module field pads short
// names and never cuts long ones.
void AppendHeader(std::wstring& line, LPCWSTR module, bool withFunction) {
  WCHAR threadId[16];
  StringCchPrintfW(threadId, 16, L":%08X", static_cast<unsigned>(::GetCurrentThreadId()));
  line += threadId;
  constexpr std::size_t kModuleField = 12;
  const std::size_t moduleLength = wcslen(module);
  const std::size_t padding = moduleLength < kModuleField ? kModuleField - moduleLength : 0;
  if (withFunction) {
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

// The log's folder, opened as itself (a junction, symbolic link or mount point there is not
// followed) and checked to be a plain folder. It is not shared for deletion, so while it is held
// nobody can rename or remove it and put something else under its name; FILE_LIST_DIRECTORY
// makes that share mode count (an open for attributes alone is not checked against it).
unique_hfile OpenPlainFolder(const std::wstring& folder) {
  unique_hfile handle(::CreateFileW(folder.c_str(), FILE_LIST_DIRECTORY | FILE_READ_ATTRIBUTES | SYNCHRONIZE,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                    FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  if (!handle || !::GetFileInformationByHandle(handle.get(), &info) ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 ||
      (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return unique_hfile();
  }
  return handle;
}

// Opens (or creates) `name` inside the folder that `folder` holds, relative to that handle, so
// the name is looked up in the very folder that was checked. A reparse point there is opened as
// itself, never followed. NtCreateFile is in ntdll on every NT version; it is looked up because
// the build links no import library that carries it.
unique_hfile OpenFileInFolder(HANDLE folder, const std::wstring& name) {
  auto* const createFile =
      FindSystemFunction<decltype(::NtCreateFile)>(::GetModuleHandleW(L"ntdll.dll"), "NtCreateFile");
  const std::size_t nameBytes = name.size() * sizeof(WCHAR);
  if (createFile == nullptr || nameBytes == 0 || nameBytes > kMaxNameBytes) return unique_hfile();

  UNICODE_STRING objectName{};
  objectName.Length = static_cast<USHORT>(nameBytes);
  objectName.MaximumLength = static_cast<USHORT>(nameBytes);
  objectName.Buffer = const_cast<PWSTR>(name.c_str());
  OBJECT_ATTRIBUTES attributes{};
  attributes.Length = sizeof(attributes);
  attributes.RootDirectory = folder;
  attributes.ObjectName = &objectName;
  attributes.Attributes = OBJ_CASE_INSENSITIVE;
  IO_STATUS_BLOCK status{};
  HANDLE file = nullptr;
  const NTSTATUS result =
      createFile(&file, kLogFileAccess, &attributes, &status, nullptr, FILE_ATTRIBUTE_NORMAL,
                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_OPEN_IF,
                 FILE_NON_DIRECTORY_FILE | FILE_SYNCHRONOUS_IO_NONALERT | FILE_OPEN_REPARSE_POINT, nullptr, 0);
  if (result < 0 || file == nullptr) return unique_hfile();
  return unique_hfile(file);
}

// A privileged writer must never append to a file of someone else's choosing: the file must be
// neither a reparse point (a symbolic link opened as itself) nor reachable under another name
// (a hard link to some other file).
bool IsPlainSingleNameFile(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return ::GetFileInformationByHandle(file, &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) == 0 &&
         info.nNumberOfLinks == 1;
}

// How long one line waits for the append lock. A writer holds it for one write only, so a
// legitimate wait is far shorter; a holder that never lets go (any user who can open the log for
// reading can take it) must not stop the program that logs.
constexpr DWORD kAppendLockBudgetMs = 200;
constexpr DWORD kAppendLockLongestPauseMs = 32;

// Takes the append lock without blocking, trying again after short growing pauses for at most
// kAppendLockBudgetMs. False when it was not had in that time, or cannot be had at all.
bool TryAppendLock(HANDLE file) {
  const DWORD start = ::GetTickCount();
  DWORD pause = 1;
  for (;;) {
    OVERLAPPED lockRange{};
    lockRange.Offset = kAppendLockOffsetLow;
    lockRange.OffsetHigh = kAppendLockOffsetHigh;
    if (::LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &lockRange)) return true;
    const DWORD error = ::GetLastError();
    if (error != ERROR_LOCK_VIOLATION && error != ERROR_SHARING_VIOLATION) return false;  // waiting will not help
    const DWORD elapsed = ::GetTickCount() - start;  // wraps correctly
    if (elapsed >= kAppendLockBudgetMs) return false;
    ::Sleep(pause < kAppendLockBudgetMs - elapsed ? pause : kAppendLockBudgetMs - elapsed);
    if (pause < kAppendLockLongestPauseMs) pause *= 2;
  }
}

// Appends `line` to `file`, under the append lock when it can be had in time, else without it:
// nothing hangs and nothing is dropped. Windows appends a FILE_APPEND_DATA write whole by itself;
// under Wine a line appended without the lock while others write may tear.
bool AppendUnderLock(HANDLE file, const std::wstring& line) {
  if (!TryAppendLock(file)) return AppendInOneWrite(file, line);
  const bool written = AppendInOneWrite(file, line);
  OVERLAPPED unlockRange{};
  unlockRange.Offset = kAppendLockOffsetLow;
  unlockRange.OffsetHigh = kAppendLockOffsetHigh;
  ::UnlockFileEx(file, 0, 1, 0, &unlockRange);
  return written;
}

// A control character in a message (CR LF above all) would let text that comes from outside,
// a URL or a command line, forge whole lines that administrators and their tools read: each is
// written as '?'. TAB stays, as lines the product composes use it.
bool IsControlCharacter(WCHAR c) { return (c < 0x20 && c != L'\t') || c == 0x7F; }

}  // namespace

std::wstring ComposeLine(LPCWSTR module, LPCWSTR function, LPCWSTR message) {
  std::wstring line;
  line.reserve(64 + wcslen(module) + (function ? wcslen(function) : 0) + wcslen(message));
  AppendTime(line);
  AppendHeader(line, module, function != nullptr);
  if (function != nullptr) {
    line += function;
    line += L' ';
  }
  for (const WCHAR* c = message; *c != L'\0'; ++c) line += IsControlCharacter(*c) ? L'?' : *c;
  line += L"\r\n";
  return line;
}

unique_hfile OpenLogForAppend(LPCWSTR path) {
  // The folder text keeps its separator only for a drive root ("c:\"), which needs it.
  const WCHAR* lastSeparator = wcsrchr(path, L'\\');
  const WCHAR* const lastSlash = wcsrchr(path, L'/');
  if (lastSeparator == nullptr || (lastSlash != nullptr && lastSlash > lastSeparator)) lastSeparator = lastSlash;
  if (lastSeparator == nullptr) return unique_hfile();
  std::wstring folder(path, lastSeparator + 1);
  const bool isRoot = folder.size() == 1 || (folder.size() >= 2 && folder[folder.size() - 2] == L':');
  if (!isRoot) folder.pop_back();
  const std::wstring name(lastSeparator + 1);

  // The folder stays open until the file is open and checked.
  const unique_hfile folderHandle = OpenPlainFolder(folder);
  if (!folderHandle) return unique_hfile();
  unique_hfile file = OpenFileInFolder(folderHandle.get(), name);
  if (!file || !IsPlainSingleNameFile(file.get())) return unique_hfile();
  return file;
}

bool AppendInOneWrite(HANDLE file, const std::wstring& line) {
  const std::size_t byteCount = line.size() * sizeof(WCHAR);
  if (byteCount > MAXDWORD) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, line.data(), static_cast<DWORD>(byteCount), &written, nullptr);
  return ok && written == byteCount;
}

}  // namespace torvane::log_internal

namespace {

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

bool WriteLine(LPCWSTR path, LPCWSTR module, LPCWSTR function, LPCWSTR message) {
  using namespace torvane::log_internal;
  try {
    const std::wstring line = ComposeLine(module, function, message);
    const torvane::unique_hfile file = OpenLogForAppend(path);
    return file && AppendUnderLock(file.get(), line);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

}  // namespace

bool WriteLog(LPCWSTR path, int level, int mask, LPCWSTR module, LPCWSTR function, LPCWSTR message) {
  const LastErrorKeeper keeper;
  if (path == nullptr || module == nullptr || function == nullptr || message == nullptr) return false;
  if ((level & mask) == 0) return true;
  return WriteLine(path, module, function, message);
}

bool WriteModuleLog(LPCWSTR path, int level, int mask, LPCWSTR module, LPCWSTR message) {
  const LastErrorKeeper keeper;
  if (path == nullptr || module == nullptr || message == nullptr) return false;
  if ((level & mask) == 0) return true;
  return WriteLine(path, module, nullptr, message);
}
