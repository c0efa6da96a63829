/*
 * Converts wide text to bytes: UTF-8 and the system ANSI code page through one WideCharToMultiByte
 * helper, and UTF-16LE by splitting each unit into its two bytes.
 */
#include "tests/support/narrow_text.h"

#include "base/win.h"

namespace torvane::test {
namespace {

// Measures first with a null buffer, then converts into a string of exactly that size; a failed
// measure gives an empty string.
std::string Narrow(std::wstring_view text, UINT codePage) {
  if (text.empty()) return {};
  const int units = static_cast<int>(text.size());
  const int size = ::WideCharToMultiByte(codePage, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) ::WideCharToMultiByte(codePage, 0, text.data(), units, out.data(), size, nullptr, nullptr);
  return out;
}

}  // namespace

std::string Utf8(std::wstring_view text) { return Narrow(text, CP_UTF8); }
std::string Ansi(std::wstring_view text) { return Narrow(text, CP_ACP); }

// Low byte first, so L"A" gives 0x41 then 0x00.
std::string Utf16Bytes(std::wstring_view text) {
  std::string bytes;
  for (const wchar_t unit : text) {
    bytes.push_back(static_cast<char>(unit & 0xFF));
    bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
  }
  return bytes;
}

}  // namespace torvane::test
