/*
 * Reads the trace log back for tests: the raw UTF-16LE text, its lines split into function and
 * message, and whether ExecFile logged a start that Wine lost. LogFolder clears the log around a
 * test so that only that test's lines are read.
 */
#include "tests/support/log_reader.h"

#include "base/win.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <regex>

namespace torvane::test {

void PrintTo(const LogEntry& entry, std::ostream* out) {
  *out << "{" << ::testing::PrintToString(entry.function) << ", " << ::testing::PrintToString(entry.message) << "}";
}

LogFolder::LogFolder() {
  // CreateDirectoryW fails when c:\logs already exists, so created_ stays false and the destructor
  // leaves a folder that this fixture did not make.
  created_ = ::CreateDirectoryW(kLogFolder, nullptr) != FALSE;
  ::DeleteFileW(kLogFile);
}

LogFolder::~LogFolder() {
  ::DeleteFileW(kLogFile);
  if (created_) ::RemoveDirectoryW(kLogFolder);
}

std::wstring ReadLogText() {
  const std::string bytes = ReadFileBytes(kLogFile);
  EXPECT_EQ(bytes.size() % 2, 0u) << "the log is UTF-16: an even number of bytes";
  std::wstring text(bytes.size() / 2, L'\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Bytes are taken in little-endian pairs, so 0x41 0x00 gives L'A'; the halved size drops an
    // odd final byte.
    text[i] = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                   (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  }
  return text;
}

std::vector<LogEntry> ReadLogEntries() {
  // Group 2 is the function and group 3 the rest of the line, which may hold spaces; the static
  // regex is compiled only once.
  static const std::wregex line_pattern(
      L"([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]:[0-9A-F]{8}  torvane\\.exe ([^ ]*) ([\\s\\S]*)");
  const std::wstring text = ReadLogText();
  std::vector<LogEntry> entries;
  std::size_t start = 0;
  while (start < text.size()) {
    const std::size_t end = text.find(L"\r\n", start);
    if (end == std::wstring::npos) {
      ADD_FAILURE() << "the log ends without CR LF: " << ::testing::PrintToString(text.substr(start));
      // Text after the last CR LF is reported and not parsed.
      break;
    }
    const std::wstring line = text.substr(start, end - start);
    std::wsmatch match;
    if (std::regex_match(line, match, line_pattern)) {
      entries.push_back({match[2].str(), match[3].str()});
    } else {
      ADD_FAILURE() << "malformed log line: " << ::testing::PrintToString(line);
    }
    start = end + 2;
  }
  return entries;
}

bool LogShowsWineLostStart(std::wstring* program) {
  const std::wstring text = ReadLogText();
  const std::wstring failed = L"  torvane.exe ExecFile CreateProcess failed for : (" +
                              std::to_wstring(kWineLostStartError) + L")\r\n";
  // Only the first lost start in the log is looked at.
  const std::size_t at = text.find(failed);
  if (at == std::wstring::npos) return false;
  if (program != nullptr) {
    // ExecFile logs the command line just before it starts it.
    const std::wstring started = L"  torvane.exe ExecFile ";
    // lineStart is the CR LF ending the line before the failure line. The nearest ExecFile header
    // at or before it begins the logged command line, which runs up to lineStart, and ProgramOf
    // takes its first word.
    const std::size_t lineStart = text.rfind(L"\r\n", at);
    const std::size_t previous = lineStart == std::wstring::npos ? std::wstring::npos : text.rfind(started, lineStart);
    *program = previous == std::wstring::npos
                   ? std::wstring(L"(no command line in the log)")
                   : ProgramOf(std::wstring_view(text).substr(previous + started.size(),
                                                              lineStart - previous - started.size()));
  }
  return true;
}

}  // namespace torvane::test
