// Pieces of the download that tests reach directly.
#pragma once

#include "base/win.h"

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

}  // namespace torvane
