// Pieces of the installation that tests reach directly: the preparation of the two base URLs and
// the replacement of a URL's last segment by the service pack's file name.
#pragma once

#include "base/operation_log.h"
#include "base/win.h"

#include <cstddef>

namespace torvane {

// Units of every URL buffer of the installation: 511 characters and the terminator.
inline constexpr std::size_t InstallUrlCapacity = 512;

// Copies the base URL `url` into `buffer` and gives it a trailing '/'. False, with one error line
// that names the argument `name` and `buffer` untouched, when it, with "torva.ini" after it, does
// not fit: a cut URL would fetch another file.
bool NormaliseUrl(LPCWSTR url, WCHAR (&buffer)[InstallUrlCapacity], const OperationLog& log, LPCWSTR name);

// Replaces what follows the last '/' of `url` with `fileName`; false, untouched, when it does
// not fit.
bool ReplaceLastSegment(WCHAR (&url)[InstallUrlCapacity], LPCWSTR fileName);

}  // namespace torvane
