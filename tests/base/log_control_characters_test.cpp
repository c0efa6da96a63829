// Control characters in a message (below U+0020 except TAB, and U+007F) are written as '?', so a
// message is one line whatever it holds; every other character is written as given. The lines
// are read back as bytes and compared with lines written down here.
#include "base/log.h"
#include "tests/support/log_reader.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace {

struct ControlCase {
  const char* name;
  std::wstring message;
  std::wstring written;
};

void PrintTo(const ControlCase& c, std::ostream* out) { *out << c.name; }

// Every control character below U+0020 but TAB, in order.
std::wstring AllC0ButTab() {
  std::wstring text;
  for (wchar_t c = 1; c < 0x20; ++c) {
    if (c != L'\t') text += c;
  }
  return text;
}

const ControlCase kControlCases[] = {
    {"CrLfAndAForgedLine", L"url\r\n21:51:13:00000A1C  torvane.exe InstallTARNSPEx end.",
     L"url??21:51:13:00000A1C  torvane.exe InstallTARNSPEx end."},
    {"LoneCarriageReturn", L"a\rb", L"a?b"},
    {"LoneLineFeed", L"a\nb", L"a?b"},
    {"EveryC0ButTab", L"<" + AllC0ButTab() + L">", L"<" + std::wstring(30, L'?') + L">"},
    {"Delete", L"a\x7F" L"b", L"a?b"},
    {"EscapeSequence", L"\x1B[2J\x1B[31mred", L"?[2J?[31mred"},
    {"TabStays", L"a\tb", L"a\tb"},
    {"PrintableNeighboursStay", L" ~\x80\xA0\xE9\x2028\xFFFD", L" ~\x80\xA0\xE9\x2028\xFFFD"},
};

class LogControlCharacters : public testing::TestWithParam<ControlCase> {
 protected:
  torvane::test::LogFolder logs_;
};

TEST_P(LogControlCharacters, AreWrittenAsQuestionMarks) {
  const ControlCase& c = GetParam();
  ASSERT_TRUE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", c.message.c_str()));
  ASSERT_TRUE(WriteModuleLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, c.message.c_str()));

  // Two lines, each "HH:MM:SS:XXXXXXXX" and the rest as written down.
  const std::wstring text = torvane::test::ReadLogText();
  const std::size_t end = text.find(L"\r\n");
  ASSERT_NE(end, std::wstring::npos);
  const std::wstring first = text.substr(0, end + 2);
  const std::wstring second = text.substr(end + 2);
  ASSERT_GT(first.size(), 17u);
  ASSERT_GT(second.size(), 17u);
  EXPECT_EQ(first.substr(17), L"  torvane.exe Op " + c.written + L"\r\n");
  EXPECT_EQ(second.substr(17), L":torvane.exe  " + c.written + L"\r\n");
}

INSTANTIATE_TEST_SUITE_P(Messages, LogControlCharacters, testing::ValuesIn(kControlCases),
                         [](const testing::TestParamInfo<ControlCase>& item) { return std::string(item.param.name); });

}  // namespace
