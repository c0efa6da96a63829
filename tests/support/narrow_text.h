// Narrow forms of wide text, for expected output and journal lines (programs print paths and
// URLs in UTF-8; ANSI arguments reach the stand-ins in the system's code page).
#pragma once

#include <string>
#include <string_view>

namespace torvane::test {

std::string Utf8(std::wstring_view text);
std::string Ansi(std::wstring_view text);

}  // namespace torvane::test
