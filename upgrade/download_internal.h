// Pieces of the download that tests reach directly.
#pragma once

#include "base/win.h"
#include "upgrade/proxy_settings.h"

#include <cstddef>

namespace torvane {

using GetDiskFreeSpaceExAFunction = decltype(::GetDiskFreeSpaceExA);

// IsDiskFreeSpaceAvailable with the look-up of GetDiskFreeSpaceExA already made: a null
// `getDiskFreeSpaceEx` takes the cluster count of GetDiskFreeSpaceA, as when the function is
// missing.
bool IsDiskFreeSpaceAvailableWith(LPCSTR pszRootPath, DWORD dwRequiredMB, GetDiskFreeSpaceExAFunction* getDiskFreeSpaceEx);

// Writes the root of the volume that `pszPath` lies on into `pszRoot` (`cchRoot` units): "C:\"
// for a drive path, "\\server\share\" for a UNC path ("\\?\" and "\\?\UNC\" forms alike).
// False when no root can be told or it does not fit.
bool VolumeRootOf(LPCWSTR pszPath, LPWSTR pszRoot, std::size_t cchRoot);

// Units of each text the download takes from the proxy record: the longest field and its
// terminator fit.
inline constexpr std::size_t ProxyTextCapacity = 512;

// Copies the server, user and password of the proxy record `settings` into the three buffers.
// False, with the buffers untouched, when a field holds no terminator within it (improper data
// from the settings library: the text would run past its field) or the record asks for the
// proxy (bUseProxy 1) without naming a server.
bool ReadProxyFields(const ProxySettings& settings, WCHAR (&szServer)[ProxyTextCapacity],
                     WCHAR (&szUser)[ProxyTextCapacity], WCHAR (&szPassword)[ProxyTextCapacity]);

}  // namespace torvane
