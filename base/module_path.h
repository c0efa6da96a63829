// The folder of the running executable, where every file the library reads, writes or starts
// beside itself lives.
#pragma once

#include "base/win.h"

// Writes the executable's folder in short (8.3) form with a trailing backslash into
// `pszOutPath` (the long form where the volume has no short names). Logs "Entry" and, on
// success, "Exit". Returns false with one error line when the buffer is null, the executable's
// path is not available, or the folder does not fit `cchOutPath`; `pszOutPath` then holds the
// folder cut to `cchOutPath` - 1 units.
bool GetModulePath(LPWSTR pszOutPath, DWORD cchOutPath);
