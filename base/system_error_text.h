// The system's message text for an error number.
#pragma once

#include "base/win.h"

#include <cstddef>

// Units that the `text` buffer of GetSystemErrorText must hold, terminator included.
inline constexpr std::size_t SystemErrorTextCapacity = 4096;

// Writes the system's message for `code` in the user's default language, as the system gives
// it (trailing line break included), into `text`, which must hold SystemErrorTextCapacity
// units; a longer message is cut there. `text` becomes empty when the system has no message.
void GetSystemErrorText(DWORD code, LPWSTR text);
