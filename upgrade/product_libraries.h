// The product's own libraries that the upgrade calls but does not contain.
//
// "dastrel.dll" and "tarnmisc.dll" are imported by ordinal (imports/*.def), so a program that
// links these functions starts only where both libraries can be found. "kovrasm.dll" is loaded
// from the module folder for each download and its two functions are looked up by name.
#pragma once

#include "base/win.h"
#include "upgrade/proxy_settings.h"

// The installed client's version as GetVersionNumeric fills it; only major and minor are read.
struct ClientVersion {
  BYTE bMajor;
  BYTE bMinor;
  BYTE bReserved[2];
};
static_assert(sizeof(ClientVersion) == 4);

extern "C" {
// "dastrel.dll" ordinal 20: fills `pVersion`; both reserved arguments are 0. Nonzero on success.
BOOL WINAPI GetVersionNumeric(ClientVersion* pVersion, DWORD dwReserved1, DWORD dwReserved2, DWORD* pdwError);

// "dastrel.dll" ordinal 2: offered the full name of an installation event, writes the name under
// which the event is to be created or opened into `pszMappedName` (`cchMappedName` units) and
// returns nonzero; zero when it declines (the full name is then used).
BOOL WINAPI MapInstallationEventName(LPCWSTR pszName, LPWSTR pszMappedName, DWORD cchMappedName);

// "tarnmisc.dll" ordinal 8: fills the zeroed `pSettings`. Nonzero on success.
BOOL WINAPI ReadProxySettings(ProxySettings* pSettings);
}

// "kovrasm.dll": the download library's two functions. Every string argument is ANSI (char)
// or UTF-16 (WCHAR) text, as the installed client's version decides (see download.h). Both
// return 4000 when the file was stored at the local path; any other value is a failure.
inline constexpr DWORD DownloadStatusStored = 4000;
inline constexpr const WCHAR* DownloadLibraryName = L"kovrasm.dll";
inline constexpr const char* DownloadFileExName = "DownloadFileEx";
inline constexpr const char* ZTAC3DownloadFileExName = "ZTAC3DownloadFileEx";
using ZTAC3DownloadFileExFunction = DWORD WINAPI(const void* pUrl, const void* pLocalPath, DWORD dwReserved);
using DownloadFileExFunction = DWORD WINAPI(const void* pUrl, const void* pLocalPath, const void* pProxyServer,
                                            WORD wProxyPort, const void* pProxyUser, const void* pProxyPassword);
