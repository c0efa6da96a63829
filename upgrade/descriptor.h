// Reading the service-pack descriptor: the INI file that names the service-pack file and gives
// its length and checksums.
#pragma once

#include "base/win.h"
#include "checksum/service_pack_info.h"

// Reads the keys "file", "filelength" (hexadecimal), "checksum1" (CRC-32, hexadecimal) and
// "checksum2" (MD5 text) of section `pszSection` of the descriptor `pszIniPath` into `pInfo`,
// which the caller has zeroed. Path and section may have at most 511 characters. "file" must be
// a plain file name (no folder, drive, stream or device name, and none of '#', '?' and '%',
// which would change the URL it is downloaded from); it is stored cut to 259 characters.
// "checksum2" is stored as ANSI text of at most 32 characters, or empty when its ANSI form does
// not fit 50 bytes. Logs "start." and, on success, "end.".
// Returns true when all four keys were read; *pdwErrorCode is then untouched. Returns false
// with one error line when `pdwErrorCode` is null (nothing written), when another argument is
// null or the path or the section is longer than 511 characters (590), or when a key is missing
// or empty or "file" is not a plain name (591); the fields stored before the failing key keep
// their values and a refused file name is not stored.
bool GetServicePackName(LPCWSTR pszIniPath, LPCWSTR pszSection, ServicePackInfo* pInfo, DWORD* pdwErrorCode);
