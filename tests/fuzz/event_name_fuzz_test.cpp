// The installation event's name: whatever the version-information library writes into the
// 512-unit answer buffer (terminated or not, empty, any units), and base names of any length and
// content. The answer buffer and every name end right before a no-access page.
#include "upgrade/installation_event_internal.h"

#include "tests/fuzz/fuzz_engine.h"
#include "tests/fuzz/fuzz_text.h"
#include "tests/support/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using torvane::fuzz::RandomWideText;
using torvane::fuzz::Rng;
using torvane::fuzz::TerminatedWithin;
using torvane::test::GuardedBuffer;

using NameBuffer = WCHAR[EventNameCapacity];

// A guarded placement of the 512-unit name buffer, as the functions take it.
NameBuffer& PlaceNameBuffer(const GuardedBuffer& memory) {
  return *reinterpret_cast<NameBuffer*>(memory.PlaceUnits<WCHAR>(EventNameCapacity));
}

// A terminated text placed so that its terminator is the last unit before the no-access page.
const WCHAR* PlaceText(const GuardedBuffer& memory, const std::wstring& text) {
  WCHAR* p = memory.PlaceUnits<WCHAR>(text.size() + 1);
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return p;
}

// The 512 units the library leaves in the buffer.
std::wstring RandomAnswer(Rng& rng) {
  std::wstring answer;
  switch (rng.Below(5)) {
    case 0:  // a name and its terminator, the rest as the library left it
      answer = RandomWideText(rng, rng.LengthNear({0, 1, 255, 510, 511}, 511));
      answer.push_back(L'\0');
      break;
    case 1:  // no terminator anywhere
      answer = RandomWideText(rng, EventNameCapacity);
      for (auto& unit : answer) {
        if (unit == L'\0') unit = L'X';
      }
      break;
    case 2:  // empty: a terminator first
      answer.push_back(L'\0');
      break;
    case 3:  // the terminator in the last unit only
      answer = std::wstring(EventNameCapacity - 1, L'N');
      answer.push_back(L'\0');
      break;
    default:
      break;
  }
  while (answer.size() < EventNameCapacity) answer.push_back(rng.Unit());
  answer.resize(EventNameCapacity);
  return answer;
}

std::wstring RandomFullName(Rng& rng) {
  if (rng.Chance(1, 2)) return L"Global\\torva";
  std::wstring name = RandomWideText(rng, rng.LengthNear({1, 504, 511, 512}, 600));
  for (auto& unit : name) {
    if (unit == L'\0') unit = L'n';
  }
  return name;
}

void FuzzOneAnswer(Rng& rng) {
  static const GuardedBuffer answerMemory(EventNameCapacity * sizeof(WCHAR));
  static const GuardedBuffer fullNameMemory(601 * sizeof(WCHAR));
  const std::wstring answer = RandomAnswer(rng);
  const std::wstring fullName = RandomFullName(rng);
  const BOOL mapped = rng.Pick<BOOL>({0, 1, 1, 2, -1});
  const WCHAR* pszFullName = PlaceText(fullNameMemory, fullName);

  // The mapped name is kept only when the library mapped, wrote a name and terminated it.
  const bool keepsAnswer = mapped != 0 && answer[0] != L'\0' && answer.find(L'\0') != std::wstring::npos;
  std::wstring results[2];
  for (std::wstring& result : results) {
    NameBuffer& buffer = PlaceNameBuffer(answerMemory);
    std::memcpy(buffer, answer.data(), EventNameCapacity * sizeof(WCHAR));
    const bool taken = TakeMappedEventName(mapped, pszFullName, buffer);
    ASSERT_TRUE(TerminatedWithin(buffer, EventNameCapacity)) << "the name is not terminated within its buffer";
    result.assign(buffer);
    // A full name that does not fit is never cut: nothing is left that could be taken for it.
    const bool fullNameFits = fullName.size() < EventNameCapacity;
    ASSERT_EQ(keepsAnswer || fullNameFits, taken);
    if (!taken) {
      for (std::size_t i = 0; i < EventNameCapacity; ++i) ASSERT_EQ(L'\0', buffer[i]) << "unit " << i;
    } else if (keepsAnswer) {
      ASSERT_EQ(0, std::memcmp(buffer, answer.data(), EventNameCapacity * sizeof(WCHAR))) << "the mapped name changed";
    } else {
      ASSERT_EQ(fullName, result) << "the full name was not taken";
    }
  }
  EXPECT_EQ(results[0], results[1]) << "the same answer gave another name";
}

void FuzzOneBaseName(Rng& rng) {
  static const GuardedBuffer baseMemory(1200 * sizeof(WCHAR));
  static const GuardedBuffer nameMemory(EventNameCapacity * sizeof(WCHAR));
  std::wstring base = RandomWideText(rng, rng.LengthNear({0, 504, 505, 511, 512}, 1100));
  for (auto& unit : base) {
    if (unit == L'\0') unit = L'b';
  }
  const bool global = rng.Chance(1, 2);
  const std::wstring expected = (global ? L"Global\\" : L"") + base;
  const bool fits = expected.size() < EventNameCapacity;
  const WCHAR* pszBase = PlaceText(baseMemory, base);
  for (int round = 0; round < 2; ++round) {
    NameBuffer& buffer = PlaceNameBuffer(nameMemory);
    std::memset(buffer, 0xA5, sizeof(NameBuffer));
    ASSERT_EQ(fits, FormFullEventName(pszBase, global, buffer));
    if (fits) {
      ASSERT_EQ(expected, std::wstring(buffer));
    } else {
      // A name that does not fit leaves nothing that could be taken for a cut name.
      for (std::size_t i = 0; i < EventNameCapacity; ++i) ASSERT_EQ(L'\0', buffer[i]) << "unit " << i;
    }
  }
}

TEST(FuzzEventName, AnyAnswerOfTheLibraryAgainstAGuardPage) {
  torvane::fuzz::RunTarget("event-name answer", 200000, &FuzzOneAnswer);
}

TEST(FuzzEventName, BaseNamesOfAnyLengthAgainstAGuardPage) {
  torvane::fuzz::RunTarget("event base name", 100000, &FuzzOneBaseName);
}

}  // namespace
