/*
 * Parses the fixed-width header of a trace-log line, applies the log command's filter to it and
 * converts UTF-16 lines to UTF-8. LogFilter::Matches parses the header once and checks thread,
 * operation and since in turn; a line without a parsable header passes only the empty filter.
 * AppendUtf8 pairs surrogates and hands each code point to AppendCodePoint, which picks the UTF-8
 * length by range.
 */
#include "tools/log_line.h"

#include <algorithm>

namespace {

constexpr std::size_t kTimeLength = 8;      // "HH:MM:SS"
constexpr std::size_t kThreadAt = 9;        // after "HH:MM:SS:"
constexpr std::size_t kThreadDigits = 8;
// 8 + 1 + 8: "HH:MM:SS:" and eight hex digits, so the character after the header is at index 17.
constexpr std::size_t kHeaderLength = 17;   // time, ':', thread

bool IsDigit(WCHAR c) { return c >= L'0' && c <= L'9'; }

int HexValue(WCHAR c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  return -1;
}

void AppendCodePoint(char32_t c, std::string& out) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool IsTimeOfDay(std::wstring_view text) {
  if (text.size() != kTimeLength || text[2] != L':' || text[5] != L':') return false;
  for (std::size_t i : {0u, 1u, 3u, 4u, 6u, 7u}) {
    if (!IsDigit(text[i])) return false;
  }
  const auto pair = [&](std::size_t at) { return (text[at] - L'0') * 10 + (text[at + 1] - L'0'); };
  // Runs only after all six positions are known to be digits, so pair never reads anything else.
  return pair(0) <= 23 && pair(3) <= 59 && pair(6) <= 59;
}

std::optional<LogLineHeader> ParseLogLineHeader(std::wstring_view line) {
  // Requires at least one character after the 17 of the header, so reading index 17 below is
  // always in range.
  if (line.size() <= kHeaderLength || !IsTimeOfDay(line.substr(0, kTimeLength)) || line[kTimeLength] != L':') {
    return std::nullopt;
  }
  LogLineHeader header;
  header.time = line.substr(0, kTimeLength);
  for (std::size_t i = kThreadAt; i < kThreadAt + kThreadDigits; ++i) {
    const int digit = HexValue(line[i]);
    if (digit < 0) return std::nullopt;
    header.thread = (header.thread << 4) | static_cast<DWORD>(digit);
  }
  if (line[kHeaderLength] == L':') return header;  // a module line: no operation field
  if (line[kHeaderLength] != L' ') return std::nullopt;
  // The module is right-aligned: spaces, the module, one space, the operation, one space.
  std::size_t at = line.find_first_not_of(L' ', kHeaderLength);
  if (at == std::wstring_view::npos) return std::nullopt;
  at = line.find(L' ', at);
  // Nothing after the module: the line has a header but no operation.
  if (at == std::wstring_view::npos) return header;
  const std::size_t operationAt = at + 1;
  const std::size_t operationEnd = std::min(line.find(L' ', operationAt), line.size());
  header.operation = line.substr(operationAt, operationEnd - operationAt);
  return header;
}

bool LogFilter::Matches(std::wstring_view line) const {
  if (empty()) return true;
  const std::optional<LogLineHeader> header = ParseLogLineHeader(line);
  if (!header) return false;
  if (thread && header->thread != *thread) return false;
  if (operation && header->operation != *operation) return false;
  // Zero-padded fixed-width times compare as strings in time order, so "09:59:59" sorts before
  // "10:00:00".
  if (since && header->time < std::wstring_view(*since)) return false;
  return true;
}

void AppendUtf8(std::wstring_view units, std::string& out) {
  constexpr char32_t kReplacement = 0xFFFD;
  for (std::size_t i = 0; i < units.size(); ++i) {
    // Through char16_t, so each unit is taken as an unsigned 16-bit value.
    const char32_t unit = static_cast<char16_t>(units[i]);
    if (unit < 0xD800 || unit > 0xDFFF) {
      AppendCodePoint(unit, out);
    } else if (unit <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      const char32_t low = static_cast<char16_t>(units[i + 1]);
      // Example: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      AppendCodePoint(0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00), out);
      ++i;
    } else {
      // A low surrogate on its own, or a high one without a low one after it, becomes U+FFFD.
      AppendCodePoint(kReplacement, out);
    }
  }
}
