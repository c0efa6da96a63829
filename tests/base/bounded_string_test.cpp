/*
 * Checks StringCchCopyW, StringCchCatW and StringCchPrintfW against a table of cases, each run on
 * a 64-unit wide buffer filled with a marker character. A case sets the destination's starting
 * text, the capacity passed and the source, then states the HRESULT and the text expected
 * afterwards. Invalid calls must leave the whole buffer as it was; other calls must leave every
 * unit from the capacity on unchanged.
 */
#include "base/bounded_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Any unit still holding this marker was not written, so a write beyond the capacity shows as a
// differing character.
constexpr WCHAR kFill = L'#';
// One above STRSAFE_MAX_CCH, the largest capacity the functions take, so every call with it is
// refused as invalid.
constexpr std::size_t kAboveMax = STRSAFE_MAX_CCH + 1;

struct BoundedCase {
  const char* name;
  enum { Copy, Cat, Printf } operation;
  std::wstring initial;      // destination before the call (kFill padded to the buffer's size)
  // CatOntoUnterminated fills ten units with "0123456789" and passes capacity 10, so StringCchCatW
  // finds no terminator within the capacity and answers invalid.
  bool terminateInitial;     // false: the destination holds no terminator within the capacity
  std::size_t capacity;
  std::wstring source;       // the source text, or the formatted output for Printf
  HRESULT expected;
  std::wstring expectedText; // destination text afterwards (unchanged buffer when invalid)
};

class BoundedStringTest : public testing::TestWithParam<BoundedCase> {};

TEST_P(BoundedStringTest, ResultAndDestination) {
  const BoundedCase& c = GetParam();
  std::wstring buffer(64, kFill);
  buffer.replace(0, c.initial.size(), c.initial);
  // The terminator goes just after the initial text, so an initial text must stay below 64 units.
  if (c.terminateInitial) buffer[c.initial.size()] = L'\0';
  const std::wstring before = buffer;

  HRESULT result = S_OK;
  switch (c.operation) {
    case BoundedCase::Copy: result = StringCchCopyW(buffer.data(), c.capacity, c.source.c_str()); break;
    case BoundedCase::Cat: result = StringCchCatW(buffer.data(), c.capacity, c.source.c_str()); break;
    case BoundedCase::Printf: result = StringCchPrintfW(buffer.data(), c.capacity, L"%s", c.source.c_str()); break;
  }
  EXPECT_EQ(result, c.expected);
  if (c.expected == STRSAFE_E_INVALID_PARAMETER) {
    EXPECT_EQ(buffer, before) << "an invalid call must not touch the destination";
  } else {
    // c_str() stops at the first terminator, so truncated output is read too: CopyOneOver with
    // capacity 3 and "abc" leaves "ab" and the terminator in three units.
    EXPECT_EQ(std::wstring(buffer.c_str()), c.expectedText);
    // Nothing is written at or beyond the capacity.
    if (c.capacity < buffer.size()) {
      EXPECT_EQ(buffer.substr(c.capacity), before.substr(c.capacity));
    }
  }
}

// CatOneOver traces the truncation rule: "ab" plus "cd" needs five units with the terminator,
// capacity 4 holds "abc" and the terminator, and the result is STRSAFE_E_INSUFFICIENT_BUFFER.
const BoundedCase kCases[] = {
    {"CopyCapacityZero", BoundedCase::Copy, L"old", true, 0, L"abc", STRSAFE_E_INVALID_PARAMETER, L""},
    {"CopyAboveMax", BoundedCase::Copy, L"old", true, kAboveMax, L"abc", STRSAFE_E_INVALID_PARAMETER, L""},
    {"CopyCapacityOneEmptySource", BoundedCase::Copy, L"old", true, 1, L"", S_OK, L""},
    {"CopyCapacityOne", BoundedCase::Copy, L"old", true, 1, L"abc", STRSAFE_E_INSUFFICIENT_BUFFER, L""},
    {"CopyExactFit", BoundedCase::Copy, L"", true, 4, L"abc", S_OK, L"abc"},
    {"CopyOneOver", BoundedCase::Copy, L"", true, 3, L"abc", STRSAFE_E_INSUFFICIENT_BUFFER, L"ab"},
    {"CatCapacityZero", BoundedCase::Cat, L"ab", true, 0, L"c", STRSAFE_E_INVALID_PARAMETER, L""},
    {"CatAboveMax", BoundedCase::Cat, L"ab", true, kAboveMax, L"c", STRSAFE_E_INVALID_PARAMETER, L""},
    {"CatExactFit", BoundedCase::Cat, L"ab", true, 5, L"cd", S_OK, L"abcd"},
    {"CatOneOver", BoundedCase::Cat, L"ab", true, 4, L"cd", STRSAFE_E_INSUFFICIENT_BUFFER, L"abc"},
    {"CatOntoFullDestination", BoundedCase::Cat, L"123456789", true, 10, L"x", STRSAFE_E_INSUFFICIENT_BUFFER,
     L"123456789"},
    {"CatEmptyOntoFullDestination", BoundedCase::Cat, L"123456789", true, 10, L"", S_OK, L"123456789"},
    {"CatOntoUnterminated", BoundedCase::Cat, L"0123456789", false, 10, L"x", STRSAFE_E_INVALID_PARAMETER, L""},
    {"PrintfCapacityZero", BoundedCase::Printf, L"old", true, 0, L"abc", STRSAFE_E_INVALID_PARAMETER, L""},
    {"PrintfAboveMax", BoundedCase::Printf, L"old", true, kAboveMax, L"abc", STRSAFE_E_INVALID_PARAMETER, L""},
    {"PrintfExactFit", BoundedCase::Printf, L"", true, 4, L"abc", S_OK, L"abc"},
    {"PrintfOneOver", BoundedCase::Printf, L"", true, 4, L"abcd", STRSAFE_E_INSUFFICIENT_BUFFER, L"abc"},
    {"PrintfCapacityOne", BoundedCase::Printf, L"old", true, 1, L"a", STRSAFE_E_INSUFFICIENT_BUFFER, L""},
};

// Each case's name becomes the test's name, so names in kCases must be unique and use only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Cases, BoundedStringTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<BoundedCase>& item) { return std::string(item.param.name); });

// The library's messages use the Microsoft wide conventions: %s is a wide string.
TEST(StringCchPrintfW, FormatsWideStringsAndHexCodes) {
  WCHAR text[128];
  // %08X pads the code to eight upper-case hex digits; %u prints 4294967295 as unsigned and %d
  // prints -1 as signed.
  ASSERT_EQ(StringCchPrintfW(text, 128, L"%s failed : (%08X) %u %d", L"Copy", 0x8007007Au, 4294967295u, -1), S_OK);
  EXPECT_STREQ(text, L"Copy failed : (8007007A) 4294967295 -1");
}

}  // namespace
