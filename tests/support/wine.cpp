/*
 * Helpers for tests under Wine: detection through ntdll's wine_get_version export, per-program
 * settings written under HKCU and removed as a whole tree when the object ends, a probe for the
 * next handle value, and a check that kUnreadableFile opens, reports length 0 and cannot be read.
 */
#include "tests/support/wine.h"

#include "base/unique_resource.h"

#include <gtest/gtest.h>

namespace torvane::test {

bool RunningUnderWine() {
  return ::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
}

namespace {

bool SetString(const std::wstring& keyPath, const std::wstring& name, const std::wstring& value) {
  HKEY key = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
  if (status == ERROR_SUCCESS) {
    // The size counts the terminating null, (size + 1) wide characters, as REG_SZ data should.
    status = ::RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(key);
  }
  EXPECT_EQ(status, ERROR_SUCCESS) << "cannot set " << testing::PrintToString(name) << " under "
                                   << testing::PrintToString(keyPath);
  return status == ERROR_SUCCESS;
}

}  // namespace

WineProgramSettings::WineProgramSettings(std::wstring programFileName)
    : key_(L"Software\\Wine\\AppDefaults\\" + std::move(programFileName)) {}

WineProgramSettings::~WineProgramSettings() {
  // A missing key counts as success, so an object that never wrote anything ends without a
  // failure.
  const LSTATUS status = ::RegDeleteTreeW(HKEY_CURRENT_USER, key_.c_str());
  EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
      << "cannot remove " << testing::PrintToString(key_) << ": " << status;
}

bool WineProgramSettings::SetVersion(const std::wstring& version) const { return SetString(key_, L"Version", version); }

bool WineProgramSettings::SetDllOverride(const std::wstring& library, const std::wstring& order) const {
  return SetString(key_ + L"\\DllOverrides", library, order);
}

bool WineProgramSettings::Exist(const std::wstring& programFileName) {
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, (L"Software\\Wine\\AppDefaults\\" + programFileName).c_str(), 0, KEY_READ,
                      &key) != ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(key);
  return true;
}

HANDLE ProbeHandleSlot() {
  const unique_handle probe(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
  // The event closes when probe goes out of scope; only its value is kept, to compare with a later
  // probe.
  return probe.get();
}

bool UnreadableFileAvailable() {
  if (::GetFileAttributesW(kUnreadableFile) == INVALID_FILE_ATTRIBUTES) return false;
  const unique_hfile file(
      ::CreateFileW(kUnreadableFile, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr));
  LARGE_INTEGER length{};
  BYTE block[16];
  DWORD count = 0;
  // Requires a reported length of 0 and a first read that fails; && stops early, so a file that
  // did not open gives false without any read.
  return file && ::GetFileSizeEx(file.get(), &length) && length.QuadPart == 0 &&
         !::ReadFile(file.get(), block, sizeof(block), &count, nullptr);
}

}  // namespace torvane::test
