// The two readers of the scanner's folder against the prefix's real registry: every value as
// stored (type, bytes, length, terminator or none), into a caller's buffer with a guard unit
// behind it.
#include "system/scanner_path.h"

#include "tests/support/scanner_registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using torvane::test::ScannerKey;
using torvane::test::TextBytes;

// What the caller's buffer holds before the call; no reader writes it.
constexpr wchar_t kFill = L'\x2592';

enum class Entry { kValue, kValueMissing, kKeyMissing };

struct ReaderCase {
  const char* name;
  Entry entry;
  DWORD type;
  std::string bytes;
  std::optional<std::wstring> plain;  // GetScannerAppPath's text; nullopt: false
  std::optional<std::wstring> ex;     // GetScannerAppPathEx's text; nullopt: false
  DWORD exCapacity = ScannerAppPathExCapacity;  // the argument; the buffer holds as many units (261 for 0)
};

void PrintTo(const ReaderCase& c, std::ostream* out) { *out << c.name; }

// Environment variables that the expandable values name, set in this process for the fixture.
class Environment {
 public:
  Environment(const wchar_t* name, const std::wstring& value) : name_(name) {
    ::SetEnvironmentVariableW(name_, value.c_str());
  }
  ~Environment() { ::SetEnvironmentVariableW(name_, nullptr); }

 private:
  const wchar_t* name_;
};

const std::wstring kLong250(250, L'L');

class ScannerPathReaderTest : public testing::TestWithParam<ReaderCase> {
 protected:
  ScannerKey key_;
  Environment root_{L"TVSCANROOT", L"C:\\TVROOT"};
  Environment long_{L"TVSCANLONG", kLong250};
};

// Runs `read` on a buffer of `units` units plus one guard unit, all filled with kFill, and
// checks the outcome: the text on success, the buffer untouched on failure, the guard always.
template <typename Read>
void ExpectRead(DWORD units, const std::optional<std::wstring>& expected, Read read) {
  std::vector<wchar_t> buffer(units + 1, kFill);
  const bool result = read(buffer.data());
  EXPECT_EQ(result, expected.has_value());
  EXPECT_EQ(buffer[units], kFill) << "the unit behind the buffer was written";
  if (result && expected) {
    EXPECT_EQ(std::wstring(buffer.data()), *expected);
  } else if (!result) {
    EXPECT_EQ(std::count(buffer.begin(), buffer.end(), kFill), static_cast<std::ptrdiff_t>(units + 1))
        << "a failed read wrote into the buffer";
  }
}

TEST_P(ScannerPathReaderTest, ReadsTheFolderWithinTheBuffer) {
  const ReaderCase& c = GetParam();
  switch (c.entry) {
    case Entry::kValue: key_.SetPath(c.type, c.bytes); break;
    case Entry::kValueMissing: key_.RemovePath(); break;
    case Entry::kKeyMissing: key_.RemoveKey(); break;
  }

  {
    SCOPED_TRACE("GetScannerAppPath");
    ExpectRead(ScannerAppPathCapacity, c.plain, [](wchar_t* buffer) { return GetScannerAppPath(buffer); });
  }
  const DWORD units = c.exCapacity == 0 ? ScannerAppPathExCapacity : c.exCapacity;
  for (const BYTE view : {BYTE{0}, BYTE{1}}) {
    SCOPED_TRACE(testing::Message() << "GetScannerAppPathEx(capacity " << c.exCapacity << ", view " << int{view} << ")");
    ExpectRead(units, c.ex, [&](wchar_t* buffer) { return GetScannerAppPathEx(buffer, c.exCapacity, view); });
  }
}

std::wstring Chars(std::size_t count, wchar_t c = L'd') { return std::wstring(count, c); }
// A full local path of exactly `count` characters: "C:\" and `count` - 3 letters.
std::wstring Folder(std::size_t count) { return L"C:\\" + Chars(count - 3); }

const ReaderCase kReaderCases[] = {
    {"Plain", Entry::kValue, REG_SZ, TextBytes(L"C:\\Scanner"), L"C:\\Scanner", L"C:\\Scanner\\"},
    {"TrailingBackslashKept", Entry::kValue, REG_SZ, TextBytes(L"C:\\Scanner\\"), L"C:\\Scanner\\", L"C:\\Scanner\\"},
    {"Empty", Entry::kValue, REG_SZ, TextBytes(L""), L"", L"\\"},
    {"NoBytes", Entry::kValue, REG_SZ, "", L"", L"\\"},
    {"RelativeAsStored", Entry::kValue, REG_SZ, TextBytes(L"Scanner"), L"Scanner", L"Scanner\\"},
    {"Unterminated", Entry::kValue, REG_SZ, TextBytes(L"C:\\Scanner", false), L"C:\\Scanner", L"C:\\Scanner\\"},
    {"EndsAtFirstTerminator", Entry::kValue, REG_SZ, TextBytes(L"C:\\A") + TextBytes(L"C:\\B"), L"C:\\A", L"C:\\A\\"},
    {"OddByteCountDropsTheLastByte", Entry::kValue, REG_SZ, TextBytes(L"C:\\Scan", false) + "X", L"C:\\Scan",
     L"C:\\Scan\\"},
    // 255 characters and the terminator fill GetScannerAppPath's 256 units.
    {"Chars255", Entry::kValue, REG_SZ, TextBytes(Folder(255)), Folder(255), Folder(255) + L"\\"},
    {"Chars255Unterminated", Entry::kValue, REG_SZ, TextBytes(Folder(255), false), Folder(255), Folder(255) + L"\\"},
    {"Chars256", Entry::kValue, REG_SZ, TextBytes(Folder(256)), std::nullopt, Folder(256) + L"\\"},
    // Fills the 512 bytes that GetScannerAppPath asks for exactly, so the query succeeds.
    {"Chars256Unterminated", Entry::kValue, REG_SZ, TextBytes(Folder(256), false), std::nullopt, Folder(256) + L"\\"},
    // 259 characters, the backslash and the terminator fill GetScannerAppPathEx's 261 units.
    {"Chars259Unterminated", Entry::kValue, REG_SZ, TextBytes(Folder(259), false), std::nullopt, Folder(259) + L"\\"},
    {"Chars259UnterminatedCapacity0", Entry::kValue, REG_SZ, TextBytes(Folder(259), false), std::nullopt,
     Folder(259) + L"\\", 0},
    // Fills the 520 bytes that GetScannerAppPathEx asks for exactly; the backslash does not fit.
    {"Chars260Unterminated", Entry::kValue, REG_SZ, TextBytes(Folder(260), false), std::nullopt, std::nullopt},
    {"Chars260UnterminatedCapacity0", Entry::kValue, REG_SZ, TextBytes(Folder(260), false), std::nullopt, std::nullopt,
     0},
    {"Chars260EndingInBackslash", Entry::kValue, REG_SZ, TextBytes(Folder(259) + L"\\", false), std::nullopt,
     Folder(259) + L"\\"},
    {"Chars260Terminated", Entry::kValue, REG_SZ, TextBytes(Folder(260)), std::nullopt, std::nullopt},
    // The capacity bounds the copy too: the text, a backslash and the terminator in 100 units.
    {"Capacity100Chars98", Entry::kValue, REG_SZ, TextBytes(Folder(98)), Folder(98), Folder(98) + L"\\", 100},
    {"Capacity100Chars99", Entry::kValue, REG_SZ, TextBytes(Folder(99)), Folder(99), std::nullopt, 100},
    {"Capacity100Chars99EndingInBackslash", Entry::kValue, REG_SZ, TextBytes(Folder(98) + L"\\"), Folder(98) + L"\\",
     Folder(98) + L"\\", 100},
    {"Capacity100Chars259Unterminated", Entry::kValue, REG_SZ, TextBytes(Folder(259), false), std::nullopt,
     std::nullopt, 100},
    {"Capacity1Empty", Entry::kValue, REG_SZ, TextBytes(L""), L"", std::nullopt, 1},
    // Expandable text is expanded, within the same limits.
    {"ExpandSz", Entry::kValue, REG_EXPAND_SZ, TextBytes(L"%TVSCANROOT%\\Scanner"), L"C:\\TVROOT\\Scanner",
     L"C:\\TVROOT\\Scanner\\"},
    {"ExpandSzTo255", Entry::kValue, REG_EXPAND_SZ, TextBytes(L"%TVSCANLONG%\\abcd"), kLong250 + L"\\abcd",
     kLong250 + L"\\abcd\\"},
    {"ExpandSzTo256", Entry::kValue, REG_EXPAND_SZ, TextBytes(L"%TVSCANLONG%\\abcde"), std::nullopt,
     kLong250 + L"\\abcde\\"},
    {"ExpandSzTo260EndingInBackslash", Entry::kValue, REG_EXPAND_SZ, TextBytes(L"%TVSCANLONG%\\abcdefgh\\"),
     std::nullopt, kLong250 + L"\\abcdefgh\\"},
    {"ExpandSzTo260", Entry::kValue, REG_EXPAND_SZ, TextBytes(L"%TVSCANLONG%\\abcdefghi"), std::nullopt, std::nullopt},
    {"ExpandSzBeyondEveryBuffer", Entry::kValue, REG_EXPAND_SZ, TextBytes(L"%TVSCANLONG%%TVSCANLONG%%TVSCANLONG%"),
     std::nullopt, std::nullopt},
    // Only text is a folder name, whatever the bytes of another type spell.
    {"Dword", Entry::kValue, REG_DWORD, std::string("\x43\x00\x3A\x00", 4), std::nullopt, std::nullopt},
    {"BinaryHoldingText", Entry::kValue, REG_BINARY, TextBytes(L"C:\\Scanner"), std::nullopt, std::nullopt},
    {"MultiSz", Entry::kValue, REG_MULTI_SZ, TextBytes(L"C:\\Scanner") + TextBytes(L""), std::nullopt, std::nullopt},
    {"ValueMissing", Entry::kValueMissing, REG_NONE, "", std::nullopt, std::nullopt},
    {"KeyMissing", Entry::kKeyMissing, REG_NONE, "", std::nullopt, std::nullopt},
};

INSTANTIATE_TEST_SUITE_P(Values, ScannerPathReaderTest, testing::ValuesIn(kReaderCases),
                         [](const testing::TestParamInfo<ReaderCase>& item) { return std::string(item.param.name); });

TEST(ScannerPathReaderNullTest, NullBufferGivesFalse) {
  ScannerKey key;
  key.SetPath(L"C:\\Scanner");
  EXPECT_FALSE(GetScannerAppPath(nullptr));
  EXPECT_FALSE(GetScannerAppPathEx(nullptr, ScannerAppPathExCapacity, 1));
}

}  // namespace
