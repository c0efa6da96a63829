// What tvupgrade's commands print: one line per outcome on stdout, in UTF-8.
#pragma once

#include "base/win.h"

#include <string>
#include <string_view>

// `text` in UTF-8.
std::string Utf8(std::wstring_view text);

// Writes `line` and a line break to stdout at once.
void Say(const std::string& line);

// The system's text for `dwCode` without its trailing line break; empty when it has none.
std::string SystemText(DWORD dwCode);

// "<code> <system text>", or the code alone when the system has no text for it.
std::string ErrorDescription(DWORD dwCode);
