// A bounded read of one registry value: never more bytes than the caller allows, and text that
// is always terminated, whatever the stored data holds (the system returns string data exactly
// as it was written, with or without a terminator).
#pragma once

#include "base/win.h"

namespace torvane {

// Opens `pszSubKey` under `hRoot` with `samDesired`, reads the value `pszValueName` into
// `pBuffer`, which holds `cchBuffer` units, asking for at most `cbMax` bytes, and closes the key
// at once, whatever the query gave. `cbMax` must leave at least one unit of the buffer free:
// the data is followed by a terminator after its last whole unit (an odd last byte belongs to no
// character), so a text that the registry stored without one ends there.
// ERROR_SUCCESS with `*pdwType` and `*pcbData` (the bytes returned) set; otherwise the error of
// the open or the query: ERROR_FILE_NOT_FOUND when the key or the value is missing,
// ERROR_MORE_DATA when the value holds more than `cbMax` bytes, ERROR_INVALID_PARAMETER when the
// arguments do not allow a terminated read. The buffer's contents are unspecified on failure.
LSTATUS ReadRegistryValue(HKEY hRoot, LPCWSTR pszSubKey, REGSAM samDesired, LPCWSTR pszValueName, LPWSTR pBuffer,
                          DWORD cchBuffer, DWORD cbMax, DWORD* pdwType, DWORD* pcbData);

}  // namespace torvane
