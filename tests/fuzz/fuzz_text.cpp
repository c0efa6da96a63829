/*
 * Builds the random texts that fuzz targets feed to text handling. Each call chooses one kind of
 * text for its whole length: printable ASCII, any units or bytes, the hostile tokens, or a mix of
 * these.
 */
#include "tests/fuzz/fuzz_text.h"

namespace torvane::fuzz {

const std::vector<std::wstring>& HostileUnits() {
  static const std::vector<std::wstring> units = {
      std::wstring(1, L'\0'), L"\xD800", L"\xDC00", L"\xDBFF\xDFFF", L"\xDC00\xD800", L"\xFFFF", L"\xFFFE", L"\xFEFF",
      L"%", L"%%", L"%s", L"%n", L"\\", L"/", L"\r\n", L"\t", L"\x7F", L"\x0130", L"\x212A", L"~", L"?", L"#", L"%25",
      L"..", L"Global\\", L"\x00A0", L"\x200B"};
  return units;
}

std::wstring RandomWideText(Rng& rng, std::size_t length) {
  std::wstring text;
  const unsigned kind = static_cast<unsigned>(rng.Below(4));
  while (text.size() < length) {
    // Kind 3 draws printable ASCII three times in four and a hostile token otherwise. Kind 2 draws
    // only hostile tokens.
    if (kind == 0 || (kind == 3 && rng.Chance(3, 4))) {
      text.push_back(static_cast<wchar_t>(rng.Between(0x20, 0x7E)));
    } else if (kind == 1) {
      text.push_back(static_cast<wchar_t>(rng.Unit()));
    } else {
      text += rng.Pick(HostileUnits());
    }
  }
  // A token of two units can overshoot the length, so the resize may cut a surrogate pair in half.
  // A hostile token can also place a NUL inside the wide text.
  text.resize(length);
  return text;
}

std::string RandomAnsiText(Rng& rng, std::size_t length) {
  std::string text;
  const unsigned kind = static_cast<unsigned>(rng.Below(3));
  while (text.size() < length) {
    if (kind == 0) {
      text.push_back(static_cast<char>(rng.Between(0x20, 0x7E)));
    } else if (kind == 1) {
      // Starting at 1 keeps NUL bytes out of the ANSI text.
      text.push_back(static_cast<char>(rng.Between(1, 255)));
    } else {
      text.push_back(static_cast<char>(rng.Pick<int>({0x81, 0x9F, 0xE0, 0xFC, 0x80, 0xA0, 0xFF, 'a', '%'})));
    }
  }
  text.resize(length);
  return text;
}

}  // namespace torvane::fuzz
