// Random version records into the OS decisions: the kernel's record and GetVersionExW's answer
// of any content (an unterminated service-pack text, any version numbers, platform and product
// type), any architecture, comparison status and product information, through the queries on a
// replaced platform table. Every out-parameter ends right before a no-access page.
#include "system/os_decision_internal.h"
#include "system/os_name.h"
#include "system/os_version.h"

#include "tests/fuzz/fuzz_engine.h"
#include "tests/fuzz/fuzz_text.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/fake_version_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using torvane::fuzz::Rng;
using torvane::fuzz::TerminatedWithin;
using torvane::test::FakeVersionPlatform;
using torvane::test::GuardedBuffer;

// Each out-parameter is prefilled with this byte, so Untouched can tell whether a function wrote
// to it.
constexpr BYTE kCanary = 0x9D;
constexpr DWORD kFirstNameId = 50001;
constexpr DWORD kLastNameId = 50043;
constexpr std::size_t kNameUnits = 64;

// The record starts as random bytes, so fields that are not overwritten (such as the build number)
// stay arbitrary. Each chosen field is then replaced with a plausible value with the probability
// drawn for it.
OSVERSIONINFOEXW RandomRecord(Rng& rng) {
  OSVERSIONINFOEXW record{};
  const std::string bytes = rng.Bytes(sizeof(record));
  std::memcpy(&record, bytes.data(), sizeof(record));
  // The size field is correct nine times in ten and otherwise any value.
  record.dwOSVersionInfoSize = rng.Chance(9, 10) ? sizeof(OSVERSIONINFOEXW) : static_cast<DWORD>(rng.Next());
  if (rng.Chance(4, 5)) record.dwMajorVersion = rng.Pick<DWORD>({3, 4, 5, 5, 6, 6, 6, 10, 10, 11});
  if (rng.Chance(4, 5)) record.dwMinorVersion = rng.Pick<DWORD>({0, 1, 2, 3, 4, 10, 51, 90});
  if (rng.Chance(4, 5)) record.dwPlatformId = rng.Pick<DWORD>({0, 1, 2, 2, 2, 3});
  if (rng.Chance(4, 5)) record.wProductType = rng.Pick<BYTE>({0, 1, 2, 3, 7});
  if (rng.Chance(1, 2)) record.wSuiteMask = rng.Pick<WORD>({0, VER_SUITE_ENTERPRISE, VER_SUITE_DATACENTER, VER_SUITE_PERSONAL, VER_SUITE_BLADE, 0xFFFF});
  if (rng.Chance(1, 2)) record.wServicePackMajor = static_cast<WORD>(rng.Below(5));
  if (rng.Chance(1, 3)) record.szCSDVersion[0] = L'\0';  // else 128 units of anything, maybe no terminator
  return record;
}

// The fake's settings, drawn once and applied to each of the two rounds.
struct PlatformDraw {
  OSVERSIONINFOEXW kernel{};
  LONG kernelStatus = 0;
  bool kernelAnswers = true;
  OSVERSIONINFOEXW versionEx{};
  bool refuseExtended = false, refuseBasic = false;
  LONG verifyStatus = 0;
  WORD architecture = 0;
  BOOL productInfoResult = TRUE;
  DWORD productInfoType = 0;
  int serverR2 = 0;
  std::set<std::string> missing;

  explicit PlatformDraw(Rng& rng) {
    kernel = RandomRecord(rng);
    kernelAnswers = rng.Chance(7, 8);
    kernelStatus = rng.Pick<LONG>({0, 0, 0, static_cast<LONG>(0xC0000001), 1});
    versionEx = RandomRecord(rng);
    refuseExtended = rng.Chance(1, 6);
    refuseBasic = rng.Chance(1, 10);
    verifyStatus = rng.Pick<LONG>({0, static_cast<LONG>(0xC0000059), static_cast<LONG>(0xC000000D)});
    architecture = rng.Pick<WORD>({0, 6, 9, 9, 10, 12, 0xFFFF});
    productInfoResult = rng.Pick<BOOL>({TRUE, TRUE, FALSE});
    productInfoType = static_cast<DWORD>(rng.Chance(1, 2) ? rng.Below(0x80) : rng.Next());
    serverR2 = rng.Pick<int>({0, 0, 1, -1});
    for (const char* name : {"RtlGetVersion", "RtlVerifyVersionInfo", "GetNativeSystemInfo", "GetProductInfo"}) {
      // Each of the four functions is independently marked missing with a chance of 1 in 12.
      if (rng.Chance(1, 12)) missing.insert(name);
    }
  }

  void ApplyTo(FakeVersionPlatform& fake) const {
    // When kernelAnswers is false, kernelRecord keeps whatever value the fake starts with.
    if (kernelAnswers) fake.kernelRecord = kernel;
    fake.kernelStatus = kernelStatus;
    fake.versionExRecord = versionEx;
    fake.refuseExtendedRecord = refuseExtended;
    fake.refuseBasicRecord = refuseBasic;
    fake.verifyStatus = verifyStatus;
    fake.architecture = architecture;
    fake.productInfoResult = productInfoResult;
    fake.productInfoType = productInfoType;
    fake.serverR2Metric = serverR2;
    fake.missingFunctions = missing;
  }
};

template <typename T>
T* PlaceOut(const GuardedBuffer& memory) {
  return reinterpret_cast<T*>(memory.PlaceFilled(sizeof(T), kCanary));
}

template <typename T>
bool Untouched(const T* p) {
  const auto* bytes = reinterpret_cast<const BYTE*>(p);
  for (std::size_t i = 0; i < sizeof(T); ++i) {
    if (bytes[i] != kCanary) return false;
  }
  return true;
}

// Accepts 0 as well as the name range.
bool IsNameId(DWORD id) { return id == 0 || (id >= kFirstNameId && id <= kLastNameId); }

// Every query once; what they answered, in order.
std::vector<unsigned long long> AskEverything(Rng& rng, const PlatformDraw& draw) {
  // The buffers are static and reused: every placement on outMemory takes the same memory again
  // and refills it with the canary.
  static const GuardedBuffer recordMemory(sizeof(OSVERSIONINFOEXW));
  static const GuardedBuffer outMemory(16);
  static const GuardedBuffer nameMemory(kNameUnits * sizeof(WCHAR));
  FakeVersionPlatform fake;
  draw.ApplyTo(fake);
  std::vector<unsigned long long> answers;
  // The out value is copied into a zeroed 64-bit word, so each out type must be at most 8 bytes
  // (the largest used here is a DWORD or a WindowsRelease), and its bytes become part of the
  // answer list.
  auto note = [&](bool result, const auto* out) {
    answers.push_back(result);
    unsigned long long value = 0;
    std::memcpy(&value, out, sizeof(*out));
    answers.push_back(value);
  };

  auto* record = PlaceOut<OSVERSIONINFOEXW>(recordMemory);
  const bool versionRead = GetOSVersionInfo(record);
  if (!versionRead) {
    EXPECT_TRUE(Untouched(record)) << "a failed read wrote the record";
  }
  answers.push_back(versionRead);
  // The fields are recorded even after a failed read, when they still hold canary bytes, so the
  // comparison between rounds also covers that case.
  answers.push_back(record->dwMajorVersion);
  answers.push_back(record->dwMinorVersion);
  answers.push_back(record->dwBuildNumber);

  auto* release = PlaceOut<WindowsRelease>(outMemory);
  const bool releaseKnown = GetWindowsRelease(release);
  EXPECT_TRUE(*release >= WindowsReleaseUnknown && *release <= WindowsRelease10) << static_cast<int>(*release);
  note(releaseKnown, release);

  const DWORD id = DetectOSNameId();
  EXPECT_TRUE(IsNameId(id)) << id;
  answers.push_back(id);

  // Half the time the detected id is asked for. Otherwise it is either an id in kFirstNameId to
  // kFirstNameId+49, which runs past kLastNameId, or any value at all.
  const DWORD askedId = rng.Chance(1, 2) ? id : static_cast<DWORD>(rng.Chance(1, 2) ? kFirstNameId + rng.Below(50) : rng.Next());
  const std::size_t cch = rng.Pick<std::size_t>({0, 1, 2, 10, 20, 30, 40, 55, kNameUnits, 1u << 31});
  // The 1u << 31 capacity is placed as only kNameUnits units, so the buffer is smaller than the
  // capacity passed in.
  const std::size_t placed = cch <= kNameUnits ? cch : kNameUnits;
  auto* name = reinterpret_cast<WCHAR*>(nameMemory.PlaceFilled(placed * sizeof(WCHAR), kCanary));
  // A capacity larger than the placement is a lie the function must see through without writing.
  const bool named = GetOSNameFromId(askedId, name, cch);
  if (named) {
    EXPECT_TRUE(TerminatedWithin(name, placed));
    answers.push_back(std::wstring(name).size());
  } else if (placed > 0 && cch <= kNameUnits) {
    const auto* bytes = reinterpret_cast<const BYTE*>(name);
    const bool untouched = bytes[0] == kCanary && bytes[1] == kCanary;
    EXPECT_TRUE(untouched || TerminatedWithin(name, placed)) << "a refused name left an unterminated buffer";
  }
  answers.push_back(named);

  auto* productType = PlaceOut<DWORD>(outMemory);
  const bool typeKnown = GetOSProductType(productType);
  note(typeKnown, productType);
  auto* yes = PlaceOut<BYTE>(outMemory);
  note(IsServerOS(yes), yes);
  yes = PlaceOut<BYTE>(outMemory);
  // The release runs from -1 to 10, covering values just outside the enumeration.
  note(IsOSVersionAtLeast(static_cast<WindowsRelease>(static_cast<int>(rng.Below(12)) - 1), yes), yes);
  yes = PlaceOut<BYTE>(outMemory);
  note(IsOSVersionLessThan(static_cast<WindowsRelease>(rng.Below(10)), static_cast<WORD>(rng.Below(4)),
                           static_cast<WORD>(rng.Below(2)), yes),
       yes);
  yes = PlaceOut<BYTE>(outMemory);
  note(IsServicePackAtLeast(static_cast<WORD>(rng.Below(4)), 0, yes), yes);
  auto* platform = PlaceOut<DWORD>(outMemory);
  note(GetOSPlatform(platform), platform);
  auto* build = PlaceOut<DWORD>(outMemory);
  note(GetOSBuildNumber(build), build);
  answers.push_back(Is64BitOS());

  // The pure decisions on facts no query could give.
  torvane::OSFacts facts;
  // The facts start from the kernel record drawn for the fake, and the remaining fields are fresh
  // draws, giving combinations the queries themselves would not produce.
  facts.versionInfo = draw.kernel;
  facts.bKernel32Found = rng.Chance(7, 8);
  facts.wProcessorArchitecture = draw.architecture;
  facts.b64BitOS = rng.Chance(1, 2);
  facts.windows10 = {rng.Chance(4, 5), static_cast<BYTE>(rng.Below(3))};
  facts.windows81 = {rng.Chance(4, 5), static_cast<BYTE>(rng.Below(3))};
  facts.bServerR2 = rng.Chance(1, 4);
  const DWORD factsId = torvane::OSNameIdOf(facts);
  EXPECT_TRUE(IsNameId(factsId)) << factsId;
  answers.push_back(factsId);
  const auto releaseOf = torvane::WindowsReleaseOf(draw.kernel, facts.bServerR2);
  // The value 99 stands for no release, so that a missing result and a present one cannot compare
  // equal.
  answers.push_back(releaseOf ? static_cast<unsigned long long>(*releaseOf) : 99);
  const torvane::ReleaseVersion version =
      torvane::ReleaseVersionOf(static_cast<WindowsRelease>(static_cast<int>(rng.Next())), facts.b64BitOS);
  answers.push_back(version.dwMajorVersion);
  answers.push_back(version.dwMinorVersion);
  return answers;
}

void FuzzOneVersion(Rng& rng) {
  const PlatformDraw draw(rng);
  const std::uint64_t choices = rng.Next();
  // Both generators start from the same seed, so the two calls make identical choices, and any
  // difference in answers comes from the functions under test.
  Rng first(choices), second(choices);
  const auto answers = AskEverything(first, draw);
  EXPECT_EQ(answers, AskEverything(second, draw)) << "the same version facts gave other answers";
}

TEST(FuzzOsDecisions, RandomVersionRecords) { torvane::fuzz::RunTarget("os decisions", 50000, &FuzzOneVersion); }

}  // namespace
