// The look-ups between OS name ids and display names, against the list callers know.
#include "system/os_name.h"

#include "tests/system/os_name_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cwchar>
#include <string>

namespace {

using torvane::test::kKnownOSNames;

// The longest name has 54 characters, as the end of the first test checks, so 55 is the smallest
// capacity that holds it with its terminator.
constexpr std::size_t kCapacity = 55;  // holds every name
constexpr wchar_t kFill = L'#';

// Eighty characters prefilled with kFill, so any character the library writes, terminator
// included, differs from what was there. Untouched checks all 80.
struct Buffer {
  wchar_t text[80];
  Buffer() { std::wmemset(text, kFill, 80); }
  bool Untouched() const {
    for (const wchar_t c : text) {
      if (c != kFill) return false;
    }
    return true;
  }
};

// For each listed id, the name must match the list exactly and must feed back through
// GetOSNameIdFromName to the same id. A failed name look-up stops the test, because the buffer
// would then hold only fill.
TEST(OSNameLookup, EveryIdRoundTripsThroughBothLookups) {
  std::size_t longest = 0;
  for (const auto& known : kKnownOSNames) {
    SCOPED_TRACE(known.id);
    Buffer buffer;
    ASSERT_TRUE(GetOSNameFromId(known.id, buffer.text, kCapacity));
    EXPECT_EQ(std::wstring(buffer.text), known.name);
    EXPECT_EQ(GetOSNameIdFromName(buffer.text), known.id);
    longest = std::max(longest, std::wcslen(buffer.text));
  }
  EXPECT_EQ(longest, 54u) << "the longest name the library gives";
}

// The library names no id beyond the list: every id it answers for is one of the 43.
TEST(OSNameLookup, NamesNoOtherId) {
  std::size_t answered = 0;
  // Ids 0 to 0x1FFFF, 131072 in all, reaching well past 50043. A count of 43, together with the
  // per-id check, means exactly the listed ids answer.
  for (DWORD id = 0; id <= 0x1FFFF; ++id) {
    Buffer buffer;
    if (!GetOSNameFromId(id, buffer.text, kCapacity)) continue;
    ++answered;
    EXPECT_TRUE(std::any_of(std::begin(kKnownOSNames), std::end(kKnownOSNames),
                            [&](const auto& known) { return known.id == id; }))
        << "an id that is not in the list: " << id;
  }
  EXPECT_EQ(answered, 43u);
}

TEST(OSNameLookup, NamesAreComparedWholeAndCaseSensitively) {
  struct Case {
    const char* what;
    const wchar_t* name;
    DWORD id;
  };
  // Only the exact spelling maps to an id; any other text, an empty or null name included, gives
  // 0.
  const Case cases[] = {
      {"exact", L"Windows 7", 50032},
      {"lower case", L"windows 7", 0},
      {"upper case", L"WINDOWS 7", 0},
      {"trailing space", L"Windows 7 ", 0},
      {"leading space", L" Windows 7", 0},
      {"prefix of a name", L"Windows 7 64", 0},
      {"space before the parenthesis", L"Windows 2003 Data Center 64 bit Edition (Itanium Based)", 0},
      {"corrected spelling", L"Windows 2000 Advanced Server", 0},
      {"empty", L"", 0},
      {"null", nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(GetOSNameIdFromName(c.name), c.id);
  }
}

TEST(OSNameLookup, IdsWithoutANameLeaveTheBufferUntouched) {
  // Ids just below and just above 50001 to 50043, plus the largest DWORD: a failed look-up writes
  // not even a terminator. A null buffer is refused as well.
  for (const DWORD id : {0ul, 50000ul, 50044ul, 0xFFFFFFFFul}) {
    SCOPED_TRACE(id);
    Buffer buffer;
    EXPECT_FALSE(GetOSNameFromId(id, buffer.text, kCapacity));
    EXPECT_TRUE(buffer.Untouched());
  }
  EXPECT_FALSE(GetOSNameFromId(50001, nullptr, kCapacity));
}

TEST(OSNameLookup, ANameThatDoesNotFitIsCutAndRefused) {
  const std::wstring longest = L"Windows 2003 Data Center 64 bit Edition(Itanium Based)";
  struct Case {
    std::size_t capacity;
    bool result;
    std::wstring text;  // what the buffer holds before its terminator
  };
  // With capacity 54, the 53 characters that fit are written and the terminator goes at index 53,
  // leaving index 54 as '#'. Capacity 1 writes only the terminator.
  const Case cases[] = {
      {55, true, longest},
      {80, true, longest},
      {54, false, longest.substr(0, 53)},
      {2, false, L"W"},
      {1, false, L""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.capacity);
    Buffer buffer;
    EXPECT_EQ(GetOSNameFromId(50003, buffer.text, c.capacity), c.result);
    EXPECT_EQ(std::wstring(buffer.text, c.text.size() + 1), c.text + L'\0');
    EXPECT_EQ(buffer.text[c.text.size() + 1], kFill) << "written beyond the terminator";
  }
}

TEST(OSNameLookup, ACapacityOutOfRangeWritesNothing) {
  // 2147483648 is 2^31, far beyond the buffer's 80 characters, so it must be refused before
  // anything is written.
  for (const std::size_t capacity : {std::size_t{0}, std::size_t{2147483648u}}) {
    SCOPED_TRACE(capacity);
    Buffer buffer;
    EXPECT_FALSE(GetOSNameFromId(50032, buffer.text, capacity));
    EXPECT_TRUE(buffer.Untouched());
  }
}

}  // namespace
