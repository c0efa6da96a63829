#include "standins/common/standin_runtime.h"

#include "base/unique_resource.h"

#include <cwchar>
#include <vector>

namespace torvane::standin {
namespace {

// Appends take a lock on one byte far beyond any real journal size. Wine does not append a
// FILE_APPEND_DATA write atomically, so two processes could otherwise overwrite each other's
// lines; the lock covers no data and hinders no reader.
constexpr DWORD kAppendLockOffsetLow = 0xFFFFFFFE;
constexpr DWORD kAppendLockOffsetHigh = 0x7FFFFFFF;

// Longest INI value read; longer values are cut.
constexpr DWORD kSettingCapacity = 4096;

const char kModuleAnchor = 0;

}  // namespace

HMODULE ThisModule() {
  HMODULE module = nullptr;
  ::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&kModuleAnchor), &module);
  return module;
}

std::wstring ThisFolder() {
  std::vector<WCHAR> path(32768, L'\0');
  const DWORD length = ::GetModuleFileNameW(ThisModule(), path.data(), static_cast<DWORD>(path.size()));
  if (length == 0 || length >= path.size()) return L"";
  std::wstring folder(path.data(), length);
  const std::size_t slash = folder.find_last_of(L'\\');
  if (slash == std::wstring::npos) return L"";
  folder.resize(slash + 1);
  return folder;
}

std::wstring ModuleNameAt(const void* address) {
  HMODULE module = nullptr;
  if (!::GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            static_cast<LPCWSTR>(address), &module)) {
    return L"?";
  }
  WCHAR path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"?";
  const WCHAR* slash = std::wcsrchr(path, L'\\');
  return slash != nullptr ? slash + 1 : path;
}

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return {};
  std::string out(static_cast<std::size_t>(size), '\0');
  ::WideCharToMultiByte(CP_UTF8, 0, text.data(), units, out.data(), size, nullptr, nullptr);
  return out;
}

Settings::Settings(const wchar_t* iniName, const wchar_t* section) : path_(ThisFolder() + iniName), section_(section) {}

std::wstring Settings::Text(const wchar_t* key, const wchar_t* fallback) const {
  std::vector<WCHAR> value(kSettingCapacity, L'\0');
  const DWORD length = ::GetPrivateProfileStringW(section_.c_str(), key, fallback, value.data(), kSettingCapacity,
                                                  path_.c_str());
  return std::wstring(value.data(), length);
}

unsigned long long Settings::Number(const wchar_t* key, unsigned long long fallback) const {
  const std::wstring text = Text(key);
  if (text.empty()) return fallback;
  wchar_t* end = nullptr;
  const unsigned long long value = std::wcstoull(text.c_str(), &end, 0);
  return end != nullptr && *end == L'\0' ? value : fallback;
}

JournalLine::JournalLine(const char* function) : text_(function) {}

JournalLine& JournalLine::Add(const char* key, std::string_view utf8Value) {
  text_ += ' ';
  text_ += key;
  text_ += '=';
  text_ += utf8Value;
  return *this;
}

JournalLine& JournalLine::Add(const char* key, const wchar_t* value) {
  return Add(key, value == nullptr ? std::string("(null)") : Utf8(value));
}

JournalLine& JournalLine::AddNumber(const char* key, unsigned long long value) {
  return Add(key, std::to_string(value));
}

void JournalLine::AppendTo(const wchar_t* journalName) const {
  const std::string line = text_ + "\r\n";
  const std::wstring path = ThisFolder() + journalName;
  const unique_hfile file(::CreateFileW(path.c_str(), FILE_APPEND_DATA,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_ALWAYS,
                                        FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return;

  OVERLAPPED lockRange{};
  lockRange.Offset = kAppendLockOffsetLow;
  lockRange.OffsetHigh = kAppendLockOffsetHigh;
  const bool locked = ::LockFileEx(file.get(), LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &lockRange) != FALSE;
  DWORD written = 0;
  ::WriteFile(file.get(), line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  if (locked) {
    OVERLAPPED unlockRange{};
    unlockRange.Offset = kAppendLockOffsetLow;
    unlockRange.OffsetHigh = kAppendLockOffsetHigh;
    ::UnlockFileEx(file.get(), 0, 1, 0, &unlockRange);
  }
}

}  // namespace torvane::standin
