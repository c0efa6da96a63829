// Text conversion between UTF-16 and the system's ANSI code page into caller buffers. A result
// that does not fit is refused, never cut.
#pragma once

#include "base/win.h"

// Converts `wide` with its terminator to the ANSI code page (CP_ACP) into `ansi`, which holds
// `ansiSize` bytes, terminator included. Characters without a mapping become the code page's
// default character. Returns true when the whole text was converted. Returns false when an
// argument is null, the conversion is impossible or the result does not fit; `ansi` is then
// left as it was.
bool WideToAnsi(LPCWSTR wide, LPSTR ansi, int ansiSize);

// Converts `ansi` with its terminator from the ANSI code page to UTF-16 (precomposed) into
// `wide`, which holds `wideCount` units, terminator included. Returns true when the whole text
// was converted; false as WideToAnsi, with `wide` left as it was.
bool AnsiToWide(LPCSTR ansi, LPWSTR wide, int wideCount);
