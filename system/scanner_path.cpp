#include "system/scanner_path.h"

#include "base/bounded_string.h"
#include "base/registry_value.h"

#include <cwchar>

namespace {

constexpr const WCHAR* kScannerKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Scanner.exe";
constexpr const WCHAR* kPathValue = L"Path";
constexpr REGSAM kOwnViewAccess = KEY_QUERY_VALUE;                   // 0x0001
constexpr REGSAM k64BitViewAccess = KEY_QUERY_VALUE | KEY_WOW64_64KEY;  // 0x0101

// GetScannerAppPath reads at most 512 bytes (256 units) into a buffer of 512 units.
constexpr DWORD kReadUnits = 512;
constexpr DWORD kReadBytes = 512;
// GetScannerAppPathEx reads at most 520 bytes (260 units) into a buffer of 264 units.
constexpr DWORD kReadUnitsEx = 264;
constexpr DWORD kReadBytesEx = 520;

constexpr WCHAR kBackslash[] = L"\\";

// Reads "Path" into `szText` of `cchText` units, asking for at most `cbRead` bytes (fewer than
// `cchText` units, so a unit stays for the terminator), and leaves the text in it terminated.
// True when the value is REG_SZ, or REG_EXPAND_SZ whose expansion fits `cchText`.
bool ReadPathValue(REGSAM samDesired, LPWSTR szText, DWORD cchText, DWORD cbRead) {
  DWORD dwType = REG_NONE;
  DWORD cbData = 0;
  if (torvane::ReadRegistryValue(HKEY_LOCAL_MACHINE, kScannerKey, samDesired, kPathValue, szText, cchText, cbRead,
                                 &dwType, &cbData) != ERROR_SUCCESS) {
    return false;
  }
  // A number, a binary blob or a list is no folder name, whatever its bytes spell.
  if (dwType != REG_SZ && dwType != REG_EXPAND_SZ) return false;
  if (dwType == REG_SZ) return true;

  WCHAR szExpanded[kReadUnits] = {};
  const DWORD cchNeeded = ::ExpandEnvironmentStringsW(szText, szExpanded, cchText);
  if (cchNeeded == 0 || cchNeeded > cchText) return false;
  return SUCCEEDED(StringCchCopyW(szText, cchText, szExpanded));
}

}  // namespace

bool GetScannerAppPath(LPWSTR pszDirectory) {
  if (pszDirectory == nullptr) return false;
  WCHAR szText[kReadUnits] = {};
  if (!ReadPathValue(kOwnViewAccess, szText, kReadUnits, kReadBytes)) return false;
  // 256 characters stored without a terminator fill the read exactly; with the terminator they
  // would overrun the caller's 256 units.
  if (std::wcslen(szText) >= ScannerAppPathCapacity) return false;
  return SUCCEEDED(StringCchCopyW(pszDirectory, ScannerAppPathCapacity, szText));
}

bool GetScannerAppPathEx(LPWSTR pszDirectory, DWORD cchDirectory, BYTE bUse64BitView) {
  if (pszDirectory == nullptr) return false;
  WCHAR szText[kReadUnitsEx] = {};
  if (!ReadPathValue(bUse64BitView != 0 ? k64BitViewAccess : kOwnViewAccess, szText, kReadUnitsEx, kReadBytesEx)) {
    return false;
  }
  const std::size_t cchText = std::wcslen(szText);
  const bool bAddBackslash = cchText == 0 || szText[cchText - 1] != L'\\';
  const std::size_t cchNeeded = cchText + (bAddBackslash ? 1 : 0) + 1;
  const DWORD cchCapacity =
      cchDirectory != 0 && cchDirectory < ScannerAppPathExCapacity ? cchDirectory : ScannerAppPathExCapacity;
  // Checked before anything is written: a text that does not fit leaves the buffer untouched.
  if (cchNeeded > cchCapacity) return false;
  if (bAddBackslash && FAILED(StringCchCatW(szText, kReadUnitsEx, kBackslash))) return false;
  return SUCCEEDED(StringCchCopyW(pszDirectory, cchCapacity, szText));
}
