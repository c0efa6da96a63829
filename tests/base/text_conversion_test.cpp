#include "base/text_conversion.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// "abc" needs 4 units with its terminator in both directions: less is refused, and a refused
// conversion leaves the whole destination as it was.
TEST(TextConversion, ConvertsOnlyWhenTheWholeTextFits) {
  for (const int capacity : {3, 4, 5, 0, -1}) {
    SCOPED_TRACE(capacity);
    const bool fits = capacity >= 4;

    char ansi[8];
    std::memset(ansi, '#', sizeof(ansi));
    EXPECT_EQ(WideToAnsi(L"abc", ansi, capacity), fits);
    EXPECT_EQ(std::string(ansi, sizeof(ansi)), fits ? std::string("abc\0####", 8) : std::string(8, '#'));

    WCHAR wide[8];
    std::wmemset(wide, L'#', 8);
    EXPECT_EQ(AnsiToWide("abc", wide, capacity), fits);
    EXPECT_EQ(std::wstring(wide, 8), fits ? std::wstring(L"abc\0####", 8) : std::wstring(8, L'#'));
  }
}

TEST(TextConversion, EmptyTextNeedsItsTerminator) {
  char ansi[2] = {'#', '#'};
  EXPECT_FALSE(WideToAnsi(L"", ansi, 0));
  EXPECT_EQ(ansi[0], '#');
  EXPECT_TRUE(WideToAnsi(L"", ansi, 1));
  EXPECT_EQ(ansi[0], '\0');

  WCHAR wide[2] = {L'#', L'#'};
  EXPECT_FALSE(AnsiToWide("", wide, 0));
  EXPECT_EQ(wide[0], L'#');
  EXPECT_TRUE(AnsiToWide("", wide, 1));
  EXPECT_EQ(wide[0], L'\0');
}

TEST(TextConversion, AbsentArgumentsFail) {
  char ansi[8] = "#";
  WCHAR wide[8] = L"#";
  EXPECT_FALSE(WideToAnsi(nullptr, ansi, 8));
  EXPECT_FALSE(WideToAnsi(L"abc", nullptr, 8));
  EXPECT_FALSE(AnsiToWide(nullptr, wide, 8));
  EXPECT_FALSE(AnsiToWide("abc", nullptr, 8));
  EXPECT_STREQ(ansi, "#");
  EXPECT_STREQ(wide, L"#");
}

// The ANSI code page stands between the two forms: a character it has round-trips, one it lacks
// becomes the code page's default character.
TEST(TextConversion, UsesTheAnsiCodePage) {
  CPINFOEXW info{};
  ASSERT_TRUE(::GetCPInfoExW(CP_ACP, 0, &info));
  if (info.MaxCharSize != 1) GTEST_SKIP() << "the ANSI code page " << info.CodePage << " is not single-byte";

  // U+4E2D is in no single-byte code page.
  char ansi[8] = {};
  ASSERT_TRUE(WideToAnsi(L"a\u4E2Db", ansi, 8));
  EXPECT_EQ(ansi[0], 'a');
  EXPECT_EQ(static_cast<unsigned char>(ansi[1]), info.DefaultChar[0]);
  EXPECT_EQ(ansi[2], 'b');

  // U+00E9 is in the Western code pages and comes back as itself.
  if (info.CodePage == 1252) {
    ASSERT_TRUE(WideToAnsi(L"\u00E9", ansi, 8));
    EXPECT_STREQ(ansi, "\xE9");
    WCHAR wide[8] = {};
    ASSERT_TRUE(AnsiToWide(ansi, wide, 8));
    EXPECT_STREQ(wide, L"\u00E9");
  }
}

}  // namespace
