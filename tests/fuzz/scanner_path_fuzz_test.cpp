// The scanner's folder: "Path" values of every registry type and any bytes, at lengths around
// 255, 256, 260 and 261 units, with and without a terminator, written to the prefix's real
// registry entry and read through both readers into output buffers that end right before a
// no-access page.
#include "system/scanner_path.h"

#include "tests/fuzz/fuzz_engine.h"
#include "tests/fuzz/fuzz_text.h"
#include "tests/support/narrow_text.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/scanner_registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

namespace {

using torvane::fuzz::RandomWideText;
using torvane::fuzz::Rng;
using torvane::fuzz::TerminatedWithin;
using torvane::test::GuardedBuffer;
using torvane::test::ScannerKey;

constexpr BYTE kCanary = 0x6B;
// The largest value each reader asks for: 256 units, and 260.
constexpr std::size_t kPathReadBytes = 512;
constexpr std::size_t kPathExReadBytes = 520;

struct PathValue {
  DWORD type = REG_SZ;
  std::string bytes;
};

PathValue RandomPathValue(Rng& rng) {
  PathValue value;
  value.type = rng.Pick<DWORD>({REG_SZ, REG_SZ, REG_EXPAND_SZ, REG_EXPAND_SZ, REG_NONE, REG_BINARY, REG_DWORD,
                                REG_DWORD_BIG_ENDIAN, REG_LINK, REG_MULTI_SZ, REG_QWORD, 12, 0xFFFF});
  std::wstring text;
  const std::size_t units = rng.LengthNear({0, 1, 255, 256, 259, 260, 261}, 600);
  if (rng.Chance(2, 3)) {
    text = L"C:\\";
    while (text.size() < units) text += RandomWideText(rng, rng.Between(1, 12)) + L"\\";
    text.resize(units);
    for (auto& unit : text) {
      if (unit == L'\0' || unit == L'%') unit = L'p';
    }
    if (rng.Chance(1, 4) && !text.empty()) text.back() = L'\\';
  } else {
    text = RandomWideText(rng, units);
  }
  if (value.type == REG_EXPAND_SZ && rng.Chance(1, 4)) text.insert(0, rng.Pick<std::wstring>({L"%TEMP%", L"%NOSUCHVAR%", L"%", L"%%"}));
  value.bytes = torvane::test::Utf16Bytes(text);
  if (rng.Chance(1, 2)) value.bytes.append(2, '\0');  // terminated
  if (rng.Chance(1, 6)) value.bytes.push_back(static_cast<char>(rng.Byte()));  // an odd last byte
  if (rng.Chance(1, 10)) value.bytes = rng.Bytes(rng.Below(700));
  return value;
}

// The text a reader takes from a value it reads whole: the whole units up to the first NUL.
std::wstring TextOf(const std::string& bytes) {
  std::wstring text;
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const auto unit = static_cast<wchar_t>(static_cast<unsigned char>(bytes[i]) |
                                           (static_cast<unsigned char>(bytes[i + 1]) << 8));
    if (unit == L'\0') break;
    text.push_back(unit);
  }
  return text;
}

bool AllCanary(const WCHAR* buffer, std::size_t units) {
  const auto* bytes = reinterpret_cast<const BYTE*>(buffer);
  for (std::size_t i = 0; i < units * sizeof(WCHAR); ++i) {
    if (bytes[i] != kCanary) return false;
  }
  return true;
}

struct ReadOutcome {
  bool read = false;
  std::wstring text;
  bool operator==(const ReadOutcome&) const = default;
};

// Both readers of the value, each into a guarded buffer: the one place this suite calls them.
void ReadBoth(Rng& rng, const PathValue& value, ReadOutcome& path, ReadOutcome& pathEx) {
  static const GuardedBuffer pathMemory(ScannerAppPathCapacity * sizeof(WCHAR));
  static const GuardedBuffer pathExMemory(700 * sizeof(WCHAR));
  const bool text = value.type == REG_SZ || value.type == REG_EXPAND_SZ;
  // Expectations only where the text needs no expansion.
  const std::wstring stored = TextOf(value.bytes);
  const bool plain = stored.find(L'%') == std::wstring::npos;

  auto* buffer = reinterpret_cast<WCHAR*>(pathMemory.PlaceFilled(ScannerAppPathCapacity * sizeof(WCHAR), kCanary));
  path.read = GetScannerAppPath(buffer);
  if (!path.read) {
    ASSERT_TRUE(AllCanary(buffer, ScannerAppPathCapacity)) << "a refusal wrote";
  } else {
    ASSERT_TRUE(TerminatedWithin(buffer, ScannerAppPathCapacity));
    path.text = buffer;
  }
  if (!text) {
    ASSERT_FALSE(path.read) << "a value of type " << value.type << " was taken as text";
  }
  if (text && plain && value.bytes.size() <= kPathReadBytes) {
    ASSERT_EQ(stored.size() < ScannerAppPathCapacity, path.read) << stored.size() << " units";
  }
  if (path.read && plain) {
    ASSERT_EQ(stored, path.text);
  }

  const std::size_t cch = rng.Pick<std::size_t>({0, 1, 2, 255, 256, 259, 260, 261, 262, 600});
  const std::size_t units = cch == 0 ? ScannerAppPathExCapacity : cch;
  auto* bufferEx = reinterpret_cast<WCHAR*>(pathExMemory.PlaceFilled(units * sizeof(WCHAR), kCanary));
  pathEx.read = GetScannerAppPathEx(bufferEx, static_cast<DWORD>(cch), rng.Pick<BYTE>({0, 1, 0xFF}));
  if (!pathEx.read) {
    ASSERT_TRUE(AllCanary(bufferEx, units)) << "a refusal wrote";
  } else {
    ASSERT_TRUE(TerminatedWithin(bufferEx, units < ScannerAppPathExCapacity ? units : ScannerAppPathExCapacity));
    pathEx.text = bufferEx;
  }
  if (!text) {
    ASSERT_FALSE(pathEx.read);
  }
  const std::wstring withBackslash = !stored.empty() && stored.back() == L'\\' ? stored : stored + L"\\";
  const std::size_t capacity = units < ScannerAppPathExCapacity ? units : ScannerAppPathExCapacity;
  if (text && plain && value.bytes.size() <= kPathExReadBytes) {
    ASSERT_EQ(withBackslash.size() + 1 <= capacity, pathEx.read) << stored.size() << " units, capacity " << cch;
  }
  if (pathEx.read && plain) {
    ASSERT_EQ(withBackslash, pathEx.text);
  }
}

void FuzzOneValue(Rng& rng, const ScannerKey& key) {
  const PathValue value = RandomPathValue(rng);
  key.SetPath(value.type, value.bytes);
  ASSERT_FALSE(::testing::Test::HasFailure());
  const std::uint64_t choices = rng.Next();  // the same buffer sizes for both rounds
  ReadOutcome first, firstEx, second, secondEx;
  Rng firstRound(choices), secondRound(choices);
  ReadBoth(firstRound, value, first, firstEx);
  ReadBoth(secondRound, value, second, secondEx);
  EXPECT_EQ(first, second);
  EXPECT_EQ(firstEx, secondEx);
}

TEST(FuzzScannerPath, AnyPathValueAgainstAGuardPage) {
  const ScannerKey key;  // put back as it was afterwards
  torvane::fuzz::RunTarget("scanner path", 6000, [&](Rng& rng) { FuzzOneValue(rng, key); });
}

}  // namespace
