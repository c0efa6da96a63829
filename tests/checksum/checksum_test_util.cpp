/*
 * Helpers that build test input bytes, print digests as lower-case hex and turn plain ASCII wide
 * paths into narrow ones.
 */
#include "tests/checksum/checksum_test_util.h"

namespace torvane::test {

std::string Pattern(std::size_t length) {
  std::string bytes(length, '\0');
  // Since 37 is odd, any 256 consecutive indices map to 256 distinct byte values, so a length of
  // 256 or more covers every byte.
  for (std::size_t index = 0; index < length; ++index) bytes[index] = static_cast<char>((index * 37 + 11) & 0xFF);
  return bytes;
}

std::string Hex(const BYTE* bytes, std::size_t length) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t index = 0; index < length; ++index) {
    text += kDigits[bytes[index] >> 4];
    text += kDigits[bytes[index] & 0x0F];
  }
  return text;
}

std::string Narrow(std::wstring_view path) {
  std::string narrow;
  for (const wchar_t character : path) narrow += static_cast<char>(character);
  return narrow;
}

}  // namespace torvane::test
