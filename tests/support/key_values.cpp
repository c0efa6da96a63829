/*
 * Turns the key=value text of a report, or of a file read as bytes, into a map sorted by key.
 */
#include "tests/support/key_values.h"

#include "tests/support/loopback_servers.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace torvane::test {

KeyValues ParseKeyValues(const std::string& text) {
  KeyValues values;
  for (const std::string& line : SplitLines(text)) {
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) {
      if (!line.empty()) ADD_FAILURE() << "not a key=value line: " << testing::PrintToString(line);
      continue;
    }
    // The line is split at the first "=", so a=b=c gives key a and value b=c; a repeated key keeps
    // the value from its last line.
    values[line.substr(0, equals)] = line.substr(equals + 1);
  }
  return values;
}

KeyValues ReadKeyValues(const std::wstring& path) { return ParseKeyValues(ReadFileBytes(path)); }

}  // namespace torvane::test
