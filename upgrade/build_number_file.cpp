/*
 * Writes and deletes the build-number file in the module folder. Both first build the file's full
 * path with BuildNumberFilePath and give up silently when that fails.
 */
#include "upgrade/build_number_file.h"

#include "base/bounded_string.h"
#include "base/module_path.h"
#include "upgrade/upgrade_errors.h"

#include <cwchar>

namespace {

constexpr std::size_t kPathCapacity = MAX_PATH;

// The build-number file's full path in the module folder; false when the folder is not
// available or the path does not fit.
bool BuildNumberFilePath(WCHAR (&szPath)[kPathCapacity]) {
  if (!GetModulePath(szPath, kPathCapacity)) return false;
  const std::size_t length = wcslen(szPath);
  // A backslash is added only when the folder path lacks one, so "C:\App" and "C:\App\" both lead
  // to "C:\App\" followed by the file name.
  if ((length == 0 || szPath[length - 1] != L'\\') && FAILED(StringCchCatW(szPath, kPathCapacity, L"\\"))) {
    return false;
  }
  return SUCCEEDED(StringCchCatW(szPath, kPathCapacity, BuildNumberFileName));
}

}  // namespace

void WriteBuildNumberFile(LPCWSTR pszSection, LPCWSTR pszKey, DWORD dwValue) {
  if (pszSection == nullptr || pszKey == nullptr) return;

  WCHAR szPath[kPathCapacity] = {};
  if (!BuildNumberFilePath(szPath)) return;

  WCHAR szValue[kPathCapacity] = {};
  StringCchPrintfW(szValue, kPathCapacity, L"%d", static_cast<int>(dwValue));
  ::WritePrivateProfileStringW(pszSection, pszKey, szValue, szPath);
}

void DeleteBuildNumberFile() {
  WCHAR szPath[kPathCapacity] = {};
  if (!BuildNumberFilePath(szPath)) return;

  // The existence check keeps DeleteFileW from being called for a file that is not there.
  if (::GetFileAttributesW(szPath) != INVALID_FILE_ATTRIBUTES) ::DeleteFileW(szPath);
}
