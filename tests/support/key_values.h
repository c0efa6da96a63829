// Reports of "key=value" lines, as child roles and programs under test write them (LF or CR LF
// line ends).
#pragma once

#include <map>
#include <string>

namespace torvane::test {

using KeyValues = std::map<std::string, std::string>;

// The value after the first "=" of each line, by the text before it; a non-empty line without
// "=" fails the current test.
KeyValues ParseKeyValues(const std::string& text);
// The same for a file; an empty report when it cannot be read.
KeyValues ReadKeyValues(const std::wstring& path);

}  // namespace torvane::test
