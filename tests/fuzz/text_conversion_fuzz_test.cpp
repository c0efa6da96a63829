// Text conversion between UTF-16 and the ANSI code page: invalid sequences (lone surrogates,
// lead bytes without their trail), embedded NULs, and output buffers around the size needed.
// Input and output end right before a no-access page; outputs are filled with a canary first.
#include "base/text_conversion.h"

#include "tests/fuzz/fuzz_engine.h"
#include "tests/fuzz/fuzz_text.h"
#include "tests/support/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using torvane::fuzz::RandomAnsiText;
using torvane::fuzz::RandomWideText;
using torvane::fuzz::Rng;
using torvane::fuzz::TerminatedWithin;
using torvane::test::GuardedBuffer;

// Every byte of an output is set to this before each call, so a refused conversion must leave all
// of them at this value.
constexpr BYTE kCanary = 0xEE;
// Inputs are at most this many units or bytes; the output areas are sized from it, 4 bytes per
// unit plus 16 for ANSI and 2 units per byte plus 16 for UTF-16.
constexpr std::size_t kMaxUnits = 4096;

bool AllCanary(const void* p, std::size_t size) {
  const auto* bytes = static_cast<const BYTE*>(p);
  for (std::size_t i = 0; i < size; ++i) {
    if (bytes[i] != kCanary) return false;
  }
  return true;
}

bool IsAscii(const std::wstring& text) {
  for (const wchar_t unit : text) {
    if (unit >= 0x80) return false;
  }
  return true;
}

// A capacity around the size needed: one short, exact, one over, or anything.
int CapacityAround(Rng& rng, int needed) {
  // One case in five each; since needed is at least 1, no case gives a negative capacity, and for
  // needed 10 the last case gives 0 to 27.
  switch (rng.Below(5)) {
    case 0: return needed - 1;
    case 1: return needed;
    case 2: return needed + 1;
    case 3: return static_cast<int>(rng.Below(3));
    default: return static_cast<int>(rng.Below(2 * static_cast<std::size_t>(needed) + 8));
  }
}

void FuzzOneWideText(Rng& rng) {
  static const GuardedBuffer inputMemory((kMaxUnits + 1) * sizeof(WCHAR));
  static const GuardedBuffer outputMemory(4 * kMaxUnits + 16);
  std::wstring text = RandomWideText(rng, rng.LengthNear({0, 1, 255, 256}, kMaxUnits));
  // The text is cut at its first embedded NUL, so the expected results use the same text the
  // NUL-terminated input holds.
  text = text.substr(0, text.find(L'\0'));  // what the function sees of it
  // The text and its terminator end right at the guard page, so any read past the terminator
  // faults.
  auto* input = inputMemory.PlaceUnits<WCHAR>(text.size() + 1);
  std::memcpy(input, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  // The size the system says the whole conversion needs; the function must not claim more room.
  const int needed = ::WideCharToMultiByte(CP_ACP, 0, input, -1, nullptr, 0, nullptr, nullptr);
  // The size counts the terminator, so even an empty text needs 1.
  ASSERT_GT(needed, 0);
  const int capacity = CapacityAround(rng, needed);
  std::string results[2];
  // Two calls with the same input and capacity; their results are compared at the end to check
  // that the conversion gives the same answer each time.
  for (std::string& result : results) {
    char* output = reinterpret_cast<char*>(outputMemory.PlaceFilled(static_cast<std::size_t>(capacity < 0 ? 0 : capacity), kCanary));
    const bool converted = WideToAnsi(input, output, capacity);
    // The conversion must succeed exactly when the whole result with its terminator fits: for
    // needed 5, capacity 4 must fail and 5 must succeed.
    ASSERT_EQ(needed <= capacity, converted) << "needed " << needed << ", capacity " << capacity;
    ASSERT_EQ(0, std::memcmp(input, text.c_str(), (text.size() + 1) * sizeof(WCHAR))) << "the input was written";
    if (!converted) {
      ASSERT_TRUE(AllCanary(output, static_cast<std::size_t>(capacity < 0 ? 0 : capacity))) << "a refusal wrote";
      continue;
    }
    ASSERT_TRUE(TerminatedWithin(output, static_cast<std::size_t>(capacity)));
    result.assign(output);
    // Only an all-ASCII text has an output known for any code page: each unit becomes the same
    // byte.
    if (IsAscii(text)) {
      std::string ascii;
      for (const wchar_t unit : text) ascii.push_back(static_cast<char>(unit));
      ASSERT_EQ(ascii, result);
    }
  }
  EXPECT_EQ(results[0], results[1]);
}

void FuzzOneAnsiText(Rng& rng) {
  static const GuardedBuffer inputMemory(kMaxUnits + 1);
  static const GuardedBuffer outputMemory((2 * kMaxUnits + 16) * sizeof(WCHAR));
  std::string text = RandomAnsiText(rng, rng.LengthNear({0, 1, 255, 256}, kMaxUnits));
  // The copy includes the terminating NUL and ends at the guard page.
  auto* input = reinterpret_cast<char*>(inputMemory.PlaceCopy(std::string_view(text.c_str(), text.size() + 1)));
  const int needed = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, input, -1, nullptr, 0);
  ASSERT_GT(needed, 0);
  const int capacity = CapacityAround(rng, needed);
  std::wstring results[2];
  for (std::wstring& result : results) {
    // Clamping at zero keeps the fill size valid if the capacity were negative.
    const std::size_t units = static_cast<std::size_t>(capacity < 0 ? 0 : capacity);
    auto* output = reinterpret_cast<WCHAR*>(outputMemory.PlaceFilled(units * sizeof(WCHAR), kCanary));
    const bool converted = AnsiToWide(input, output, capacity);
    ASSERT_EQ(needed <= capacity, converted) << "needed " << needed << ", capacity " << capacity;
    if (!converted) {
      ASSERT_TRUE(AllCanary(output, units * sizeof(WCHAR))) << "a refusal wrote";
      continue;
    }
    ASSERT_TRUE(TerminatedWithin(output, units));
    result.assign(output);
    bool ascii = true;
    for (const char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
    if (ascii) {
      // An all-ASCII input widens byte by byte into the same units.
      ASSERT_EQ(std::wstring(text.begin(), text.end()), result);
    }
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(FuzzTextConversion, WideTextIntoAnsiAgainstAGuardPage) {
  torvane::fuzz::RunTarget("text conversion to ANSI", 100000, &FuzzOneWideText);
}

TEST(FuzzTextConversion, AnsiTextIntoWideAgainstAGuardPage) {
  torvane::fuzz::RunTarget("text conversion to UTF-16", 100000, &FuzzOneAnsiText);
}

}  // namespace
