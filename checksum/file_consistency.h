// Decides whether a downloaded service-pack file is the file its descriptor describes.
#pragma once

#include "checksum/service_pack_info.h"
#include "base/win.h"

// Checks, in this order and stopping at the first failure, that the file at `pszFilePath`
// opens, that its length equals `pInfo->dwFileLength`, that its CRC-32 equals `pInfo->dwCrc32`
// and that its MD5 digest as hexadecimal text equals `pInfo->szMd5` (letter case ignored).
// Returns true when all agree; `*pdwErrorCode` is then untouched. On false it holds 601-607
// (see checksum_errors.h) and the log has one line naming the failure. A null `pdwErrorCode`
// gives false and no code. The file itself is never changed.
bool CheckFileConsistency(LPCWSTR pszFilePath, const ServicePackInfo* pInfo, DWORD* pdwErrorCode);
