// The product name of the running Windows: a numeric OS name id (50001 to 50043, 0 for a system
// that is not recognised) and the display names of those ids.
#pragma once

#include "base/win.h"

#include <cstddef>

// The OS name id of the running system, decided from its version record, its processor
// architecture and its equality with Windows 10 and 8.1; 0 when it is not recognised and on every
// failure. 10.0 and 6.3 are recognised only through the equality tests, so a 32-bit system at
// 10.0 or 6.3 that is not a workstation gives 0, and so does any 10.0 or 6.3 system when the
// tests cannot run. Later Windows versions that report 10.0 get the 10.0 names.
DWORD DetectOSNameId();

// The id of the display name `pszName`, compared whole and case-sensitively; 0 when no name is
// equal or `pszName` is null.
DWORD GetOSNameIdFromName(LPCWSTR pszName);

// Copies the display name of `dwOSNameId` into `pszBuffer` (`cchBuffer` units, terminator
// included; 55 hold every name). False when the buffer is null or the id has no name (the buffer
// is then untouched), and when the name does not fit whole (the buffer then holds its first
// cchBuffer - 1 units, terminated, unless cchBuffer is 0 or too large, which writes nothing).
bool GetOSNameFromId(DWORD dwOSNameId, LPWSTR pszBuffer, std::size_t cchBuffer);
