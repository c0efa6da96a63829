// Fetching one file from a URL into a local path through the product's download library
// "kovrasm.dll" in the module folder: first URL then second, direct then with the product's
// proxy settings.
#pragma once

#include "base/win.h"

// Tries `pszFirstUrl` and, when that fails and `pszSecondUrl` is given, `pszSecondUrl`, storing
// the file at `pszLocalPath`. Logs "start." and, on success, "end.". Returns true when one URL
// delivered the file; `*pdwErrorCode` is then as the attempts left it. Returns false with 580
// when the first URL or the local path is absent, 581 when no URL delivered the file, and
// without a code when `pdwErrorCode` is null.
bool DownloadTARNSPServicePack(LPCWSTR pszFirstUrl, LPCWSTR pszSecondUrl, LPCWSTR pszLocalPath, DWORD* pdwErrorCode);

// One download of `pszUrl` into `pszLocalPath`: a direct attempt, then one through
// DownloadFileEx as the proxy settings say. True only when the library returned 4000.
// On false, `*pdwErrorCode` holds 520 (an argument absent or longer than 511 characters),
// 521 (no module folder), 522 (less than 50 MiB free or the query failed), 523 (the library did
// not load) or 524 (an export is missing); it is untouched when the version query, the proxy
// settings or the second attempt failed.
bool INET_DownloadFile2(LPCWSTR pszUrl, LPCWSTR pszLocalPath, DWORD* pdwErrorCode);

// True when the volume whose root is `pszRootPath` (ANSI, "C:\" or "\\server\share\") has at
// least `dwRequiredMB` mebibytes free in all (not only those available to the caller).
bool IsDiskFreeSpaceAvailable(LPCSTR pszRootPath, DWORD dwRequiredMB);
