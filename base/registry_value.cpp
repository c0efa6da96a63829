/*
 * Reads one registry value into a caller buffer, bounded by a byte limit, and terminates it after
 * its last whole unit.
 */
#include "base/registry_value.h"

#include "base/unique_resource.h"

namespace torvane {

LSTATUS ReadRegistryValue(HKEY hRoot, LPCWSTR pszSubKey, REGSAM samDesired, LPCWSTR pszValueName, LPWSTR pBuffer,
                          DWORD cchBuffer, DWORD cbMax, DWORD* pdwType, DWORD* pcbData) {
  // Example: cchBuffer 10 allows cbMax up to 19, since 19 / 2 = 9 leaves unit 9 for the
  // terminator; cbMax 20 is refused.
  if (pBuffer == nullptr || pdwType == nullptr || pcbData == nullptr || cchBuffer == 0 ||
      cbMax / sizeof(WCHAR) >= cchBuffer) {
    return ERROR_INVALID_PARAMETER;
  }
  unique_hkey key;
  LSTATUS status = ::RegOpenKeyExW(hRoot, pszSubKey, 0, samDesired, key.put());
  if (status != ERROR_SUCCESS) return status;
  DWORD dwType = REG_NONE;
  DWORD cbData = cbMax;
  status = ::RegQueryValueExW(key.get(), pszValueName, nullptr, &dwType, reinterpret_cast<BYTE*>(pBuffer), &cbData);
  key.reset();  // closed at once, whatever the query gave
  if (status != ERROR_SUCCESS) return status;
  // Never trust the returned size beyond what was asked for.
  if (cbData > cbMax) return ERROR_MORE_DATA;
  // An odd cbData of 7 puts the terminator at unit 3, over the stray byte.
  pBuffer[cbData / sizeof(WCHAR)] = L'\0';
  *pdwType = dwType;
  *pcbData = cbData;
  return ERROR_SUCCESS;
}

}  // namespace torvane
