// The scanner's folder, as the registry's application-path entry of "Scanner.exe" names it: the
// value "Path" under HKEY_LOCAL_MACHINE
// "SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\Scanner.exe".
//
// Only text values are taken: REG_SZ as stored, REG_EXPAND_SZ with its environment variables
// expanded. A value of any other type is treated as missing. Data without a terminator ends
// with the returned bytes (an odd last byte is dropped). Nothing is written on failure.
#pragma once

#include "base/win.h"

// Units of the buffer that GetScannerAppPath fills: at most 255 characters and the terminator.
inline constexpr DWORD ScannerAppPathCapacity = 256;
// Units of the buffer that GetScannerAppPathEx fills at most: 259 characters, the backslash
// and the terminator, or 260 characters that already end with a backslash.
inline constexpr DWORD ScannerAppPathExCapacity = 261;

// Copies the folder, as stored and without an added backslash, into `pszDirectory`, which must
// hold ScannerAppPathCapacity units. False, with the buffer untouched, when the buffer is null,
// the key or the value is missing, the value is not text, or the text (expanded) holds 256
// characters or more. The key is read in the calling process's own registry view.
bool GetScannerAppPath(LPWSTR pszDirectory);

// Copies the folder with a trailing backslash (added when the text has none, so an empty value
// gives a lone backslash) into `pszDirectory`. `cchDirectory` is the buffer's capacity in units;
// 0 means ScannerAppPathExCapacity. The text, the backslash and the terminator must fit both
// ScannerAppPathExCapacity and `cchDirectory`. A non-zero `bUse64BitView` reads the 64-bit
// registry view (KEY_WOW64_64KEY) whatever the process's width. False, with the buffer
// untouched, as GetScannerAppPath, and when the text does not fit.
bool GetScannerAppPathEx(LPWSTR pszDirectory, DWORD cchDirectory, BYTE bUse64BitView);
