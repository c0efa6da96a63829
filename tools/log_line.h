// One line of the trace log as `tvupgrade log` sees it: the fields of its header, the filter the
// options build, and the line in UTF-8.
#pragma once

#include "base/win.h"

#include <optional>
#include <string>
#include <string_view>

// The header fields of a line "HH:MM:SS:XXXXXXXX  <module> <operation> <message>" (WriteLog) or
// "HH:MM:SS:XXXXXXXX:<module> <message>" (WriteModuleLog, no operation).
struct LogLineHeader {
  std::wstring_view time;       // "HH:MM:SS"
  DWORD thread = 0;
  std::wstring_view operation;  // empty when the line has none
};

// The header of `line` (without its CR LF); none when the line does not begin with one (a line
// that a message's own line break started, or text that some other writer left).
std::optional<LogLineHeader> ParseLogLineHeader(std::wstring_view line);

// The options that select lines. A line without a header matches no field filter.
struct LogFilter {
  std::optional<DWORD> thread;
  std::optional<std::wstring> operation;
  std::optional<std::wstring> since;  // "HH:MM:SS": lines at or after it

  bool empty() const { return !thread && !operation && !since; }
  bool Matches(std::wstring_view line) const;
};

// "HH:MM:SS" with hours 00-23 and minutes and seconds 00-59.
bool IsTimeOfDay(std::wstring_view text);

// Appends `units` as UTF-8 to `out`; a unit that is not part of a valid UTF-16 sequence (a lone
// surrogate) becomes U+FFFD.
void AppendUtf8(std::wstring_view units, std::string& out);
