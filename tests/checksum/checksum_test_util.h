// Small helpers shared by the checksum tests.
#pragma once

#include "base/win.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace torvane::test {

// `length` bytes of a fixed pattern that runs through every byte value, 0x80 and above included.
std::string Pattern(std::size_t length);

// Lower-case hexadecimal text of `length` bytes.
std::string Hex(const BYTE* bytes, std::size_t length = 16);

// A path of plain ASCII characters as a narrow string.
std::string Narrow(std::wstring_view path);

inline const BYTE* Bytes(std::string_view text) { return reinterpret_cast<const BYTE*>(text.data()); }

}  // namespace torvane::test
