/*
 * Test helper that writes Wine's per-program Version value under the current user's registry and
 * removes it again. The constructor creates the program's AppDefaults key and stores the value,
 * and the destructor deletes the value and then the key. WineAppDefaultsKeyExists lets a test
 * check afterwards that the key is gone.
 */
#include "tests/system/wine_version_setting.h"

#include <gtest/gtest.h>

namespace torvane::test {
namespace {

std::wstring AppDefaultsKeyPath(const std::wstring& programFileName) {
  return L"Software\\Wine\\AppDefaults\\" + programFileName;
}

void SetVersionValue(const std::wstring& keyPath, const std::wstring& version) {
  HKEY key = nullptr;
  LSTATUS status = ::RegCreateKeyExW(HKEY_CURRENT_USER, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_SET_VALUE, nullptr, &key, nullptr);
  ASSERT_EQ(status, ERROR_SUCCESS) << "cannot create " << testing::PrintToString(keyPath);
  // The byte count includes the terminating null that REG_SZ expects: a version of 4 characters
  // gives (4 + 1) × 2 = 10 bytes.
  const DWORD cbData = static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t));
  status = ::RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version.c_str()), cbData);
  ::RegCloseKey(key);
  // The key is closed before this check, because a failing ASSERT returns from the function at
  // once.
  ASSERT_EQ(status, ERROR_SUCCESS) << "cannot set the version under " << testing::PrintToString(keyPath);
}

}  // namespace

WineVersionSetting::WineVersionSetting(std::wstring programFileName, const std::wstring& version)
    : keyPath_(AppDefaultsKeyPath(programFileName)) {
  SetVersionValue(keyPath_, version);
}

WineVersionSetting::~WineVersionSetting() {
  // The key holds nothing but the value set here.
  HKEY key = nullptr;
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, keyPath_.c_str(), 0, KEY_SET_VALUE, &key) == ERROR_SUCCESS) {
    ::RegDeleteValueW(key, L"Version");
    ::RegCloseKey(key);
  }
  // ERROR_FILE_NOT_FOUND is accepted for a key that the constructor never created or that is
  // already gone.
  const LSTATUS status = ::RegDeleteKeyW(HKEY_CURRENT_USER, keyPath_.c_str());
  EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND)
      << "cannot remove " << testing::PrintToString(keyPath_) << ": " << status;
}

bool WineAppDefaultsKeyExists(const std::wstring& programFileName) {
  HKEY key = nullptr;
  // KEY_READ only; the handle serves just to prove that the key exists and is closed at once.
  if (::RegOpenKeyExW(HKEY_CURRENT_USER, AppDefaultsKeyPath(programFileName).c_str(), 0, KEY_READ, &key) !=
      ERROR_SUCCESS) {
    return false;
  }
  ::RegCloseKey(key);
  return true;
}

}  // namespace torvane::test
