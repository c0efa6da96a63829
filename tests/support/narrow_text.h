// Byte forms of wide text, for expected output, journal lines and files (programs print paths
// and URLs in UTF-8; ANSI arguments reach the stand-ins in the system's code page; files and
// reports hold UTF-16LE).
#pragma once

#include <string>
#include <string_view>

namespace torvane::test {

std::string Utf8(std::wstring_view text);
std::string Ansi(std::wstring_view text);
// UTF-16LE bytes of `text`, as files hold it.
std::string Utf16Bytes(std::wstring_view text);

}  // namespace torvane::test
