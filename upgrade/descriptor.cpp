#include "upgrade/descriptor.h"

#include "base/bounded_string.h"
#include "base/operation_log.h"
#include "base/text_conversion.h"
#include "upgrade/upgrade_errors.h"

#include <cstdio>
#include <cstring>
#include <cwchar>
#include <initializer_list>

namespace {

constexpr std::size_t kArgumentCapacity = 512;  // path and section, at most 511 characters
constexpr std::size_t kValueCapacity = 512;
constexpr std::size_t kMessageCapacity = 1024;
constexpr int kMd5AnsiCapacity = 50;            // bytes, terminator included
constexpr std::size_t kMd5TextLength = ServicePackMd5TextCapacity - 1;

bool IsOneOf(const WCHAR* text, std::size_t length, std::initializer_list<const WCHAR*> names) {
  for (const WCHAR* name : names) {
    if (wcslen(name) == length && _wcsnicmp(text, name, length) == 0) return true;
  }
  return false;
}

// True for the names that Windows maps to a device in every folder, with or without an
// extension: CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9 (also with the superscript digits one to
// three) and the console names CONIN$ and CONOUT$. Windows ignores spaces before the extension
// ("NUL .txt" is NUL).
bool IsDeviceName(const WCHAR* name) {
  const WCHAR* dot = wcschr(name, L'.');
  std::size_t length = dot != nullptr ? static_cast<std::size_t>(dot - name) : wcslen(name);
  while (length > 0 && name[length - 1] == L' ') --length;
  if (IsOneOf(name, length, {L"CON", L"PRN", L"AUX", L"NUL", L"CONIN$", L"CONOUT$"})) return true;
  if (length == 4 && (_wcsnicmp(name, L"COM", 3) == 0 || _wcsnicmp(name, L"LPT", 3) == 0)) {
    const WCHAR digit = name[3];
    return (digit >= L'0' && digit <= L'9') || digit == L'\u00B9' || digit == L'\u00B2' || digit == L'\u00B3';
  }
  return false;
}

// The descriptor comes from the network and its name is joined to the module folder, then
// downloaded to, run and deleted there: only a name that stays inside that folder is accepted.
// Names ending in a dot or a space are refused because Windows strips those characters, so
// the file on disk would not be the file the name says. The name also becomes the last segment
// of the download URL as it stands: '#', '?' and '%' would change what the server is asked for.
bool IsPlainFileName(const WCHAR* name) {
  const std::size_t length = wcslen(name);
  if (length == 0) return false;
  for (std::size_t i = 0; i < length; ++i) {
    const WCHAR c = name[i];
    if (c < 0x20 || wcschr(L"<>:\"/\\|?*#%", c) != nullptr) return false;
  }
  if (name[length - 1] == L'.' || name[length - 1] == L' ') return false;  // also "." and ".."
  return !IsDeviceName(name);
}

// Reads `key` into `szValue` and its length into `*pcchValue` (when given). A read without text logs the
// key's failure text `number` with the last error and writes 591.
bool ReadKey(const torvane::OperationLog& log, LPCWSTR pszIniPath, LPCWSTR pszSection, LPCWSTR key, int number,
             WCHAR (&szValue)[kValueCapacity], DWORD* pdwErrorCode, DWORD* pcchValue = nullptr) {
  const DWORD cchValue = ::GetPrivateProfileStringW(pszSection, key, nullptr, szValue, kValueCapacity, pszIniPath);
  if (pcchValue != nullptr) *pcchValue = cchValue;
  if (cchValue != 0) return true;
  const DWORD error = ::GetLastError();
  log.errorf<kMessageCapacity>(L"GetPrivateProfileString failed %d - errorcode(%d).", number, static_cast<int>(error));
  *pdwErrorCode = UpgradeErrorDescriptorKeyMissing;
  return false;
}

// Scans up to 8 hexadecimal digits of `szValue` into `field`; a value without leading digits
// leaves the field as it was.
void ScanHex(const WCHAR* szValue, DWORD& field) {
  unsigned int value = 0;
  if (swscanf(szValue, L"%08X", &value) == 1) field = value;
}

}  // namespace

bool GetServicePackName(LPCWSTR pszIniPath, LPCWSTR pszSection, ServicePackInfo* pInfo, DWORD* pdwErrorCode) {
  const torvane::OperationLog log(L"GetServicePackName");
  log.info(L"start.");

  if (pdwErrorCode == nullptr) {
    log.error(L"pdwErrorCode is NULL.");
    return false;
  }
  if (pszIniPath == nullptr || pszSection == nullptr || pInfo == nullptr) {
    log.error(L"Invalid Parameters.");
    *pdwErrorCode = UpgradeErrorDescriptorInvalidParameters;
    return false;
  }

  // A cut path would read some other file, a cut section some other section: an argument of
  // more than 511 characters is refused, never cut.
  WCHAR szIniPath[kArgumentCapacity] = {};
  WCHAR szSection[kArgumentCapacity] = {};
  if (FAILED(StringCchCopyW(szIniPath, kArgumentCapacity, pszIniPath)) ||
      FAILED(StringCchCopyW(szSection, kArgumentCapacity, pszSection))) {
    log.error(L"Invalid Parameters.");
    *pdwErrorCode = UpgradeErrorDescriptorInvalidParameters;
    return false;
  }

  WCHAR szValue[kValueCapacity] = {};

  DWORD cchFile = 0;
  if (!ReadKey(log, szIniPath, szSection, DescriptorKeyFile, 1, szValue, pdwErrorCode, &cchFile)) return false;
  // Both the whole value and the stored cut must be plain: cutting must not hide a separator
  // that follows, nor leave a trailing dot or space behind. A value that fills the read buffer
  // may have been cut by the read itself, so it is not known whole and is refused (no file
  // name is that long anyway).
  WCHAR szFileName[ServicePackFileNameCapacity] = {};
  StringCchCopyW(szFileName, ServicePackFileNameCapacity, szValue);
  if (cchFile >= kValueCapacity - 1 || !IsPlainFileName(szValue) || !IsPlainFileName(szFileName)) {
    log.error(L"file is not a plain file name.");
    *pdwErrorCode = UpgradeErrorDescriptorKeyMissing;
    return false;
  }
  StringCchCopyW(pInfo->szFileName, ServicePackFileNameCapacity, szFileName);

  if (!ReadKey(log, szIniPath, szSection, DescriptorKeyFileLength, 2, szValue, pdwErrorCode)) return false;
  ScanHex(szValue, pInfo->dwFileLength);

  if (!ReadKey(log, szIniPath, szSection, DescriptorKeyCrc32, 3, szValue, pdwErrorCode)) return false;
  ScanHex(szValue, pInfo->dwCrc32);

  if (!ReadKey(log, szIniPath, szSection, DescriptorKeyMd5, 4, szValue, pdwErrorCode)) return false;
  // A value whose ANSI form does not fit is not converted and leaves the text empty: it can
  // never match a digest.
  char szMd5Ansi[kMd5AnsiCapacity] = {};
  WideToAnsi(szValue, szMd5Ansi, kMd5AnsiCapacity);
  const std::size_t md5Length = strnlen(szMd5Ansi, kMd5TextLength);
  std::memcpy(pInfo->szMd5, szMd5Ansi, md5Length);
  std::memset(pInfo->szMd5 + md5Length, 0, ServicePackMd5TextCapacity - md5Length);

  log.info(L"end.");
  return true;
}
