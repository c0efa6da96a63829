// Error codes that the file consistency check writes through `pdwErrorCode`.
#pragma once

#include "base/win.h"

inline constexpr DWORD ConsistencyErrorInvalidParameters = 601;  // path or record null
inline constexpr DWORD ConsistencyErrorOpen = 602;               // the file cannot be opened
inline constexpr DWORD ConsistencyErrorLength = 603;             // length differs from the descriptor's
inline constexpr DWORD ConsistencyErrorCrcFailed = 604;          // the CRC-32 could not be computed
inline constexpr DWORD ConsistencyErrorCrcMismatch = 605;        // the CRC-32 differs
inline constexpr DWORD ConsistencyErrorMd5Failed = 606;          // the MD5 pass could not open or read the file
inline constexpr DWORD ConsistencyErrorMd5Mismatch = 607;        // the MD5 text differs
