// The installation's URL handling: base URLs of any length and content into the normalisation
// (a trailing '/', room for "torva.ini"), and the replacement of a URL's last segment by a file
// name of any length. Inputs and the 512-unit URL buffers end right before a no-access page.
#include "upgrade/install_internal.h"

#include "tests/fuzz/fuzz_engine.h"
#include "tests/fuzz/fuzz_text.h"
#include "tests/support/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using torvane::InstallUrlCapacity;
using torvane::fuzz::RandomWideText;
using torvane::fuzz::Rng;
using torvane::fuzz::TerminatedWithin;
using torvane::test::GuardedBuffer;

using UrlBuffer = WCHAR[InstallUrlCapacity];
// Each URL buffer is filled with this before a call; a refusal must leave every byte of it.
constexpr BYTE kCanary = 0x5A;
constexpr std::size_t kDescriptorNameLength = 9;  // "torva.ini"

// Places the text and its terminator so that they end at the guard page; the pointer stays valid
// until that memory is placed again.
const WCHAR* PlaceText(const GuardedBuffer& memory, const std::wstring& text) {
  WCHAR* p = memory.PlaceUnits<WCHAR>(text.size() + 1);
  std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
  return p;
}

UrlBuffer& PlaceUrlBuffer(const GuardedBuffer& memory) {
  return *reinterpret_cast<UrlBuffer*>(memory.PlaceFilled(sizeof(UrlBuffer), kCanary));
}

bool IsCanary(const UrlBuffer& buffer) {
  const auto* bytes = reinterpret_cast<const BYTE*>(buffer);
  for (std::size_t i = 0; i < sizeof(UrlBuffer); ++i) {
    if (bytes[i] != kCanary) return false;
  }
  return true;
}

// A URL-like text: a scheme and host, segments, a query; or anything; at lengths around the edges.
std::wstring RandomUrl(Rng& rng, std::size_t length) {
  // Two times in three, a fixed start is extended by segments and slashes and then cut to exactly
  // the length asked for; otherwise the text is random.
  std::wstring url;
  if (rng.Chance(2, 3)) {
    url = rng.Pick<const wchar_t*>({L"http://127.0.0.1:8080/", L"https://mirror.example/sp/", L"http://h", L"/", L""});
    while (url.size() < length) {
      url += rng.Chance(1, 5) ? std::wstring(L"/") : RandomWideText(rng, rng.Between(1, 24));
    }
    url.resize(length);
  } else {
    url = RandomWideText(rng, length);
  }
  // NULs become '/', so the text has no terminator before its end and its length holds.
  for (auto& unit : url) {
    if (unit == L'\0') unit = L'/';
  }
  return url;
}

void FuzzOneNormalisation(Rng& rng) {
  static const GuardedBuffer urlMemory(1100 * sizeof(WCHAR));
  static const GuardedBuffer bufferMemory(sizeof(UrlBuffer));
  const torvane::OperationLog log(L"InstallTARNSPEx");
  const std::wstring url =
      RandomUrl(rng, rng.LengthNear({0, 501, 502, 503, 510, 511, 512}, 1000));
  const bool endsWithSlash = !url.empty() && url.back() == L'/';
  const std::wstring normalised = endsWithSlash ? url : url + L"/";
  // The normalised URL fits only up to 502 units: 502 + 9 = 511 leaves the last unit for the
  // terminator, while 503 + 9 = 512 does not.
  const bool fits = normalised.size() + kDescriptorNameLength < InstallUrlCapacity;
  const WCHAR* pszUrl = PlaceText(urlMemory, url);
  // Two rounds, each on a freshly filled buffer, must give the same outcome.
  for (int round = 0; round < 2; ++round) {
    UrlBuffer& buffer = PlaceUrlBuffer(bufferMemory);
    ASSERT_EQ(fits, torvane::NormaliseUrl(pszUrl, buffer, log, L"pszFirstUrl")) << "length " << url.size();
    if (fits) {
      ASSERT_TRUE(TerminatedWithin(buffer, InstallUrlCapacity));
      ASSERT_EQ(normalised, std::wstring(buffer));
    } else {
      ASSERT_TRUE(IsCanary(buffer)) << "a refused URL was written";
    }
  }
}

void FuzzOneReplacement(Rng& rng) {
  static const GuardedBuffer nameMemory(1100 * sizeof(WCHAR));
  static const GuardedBuffer bufferMemory(sizeof(UrlBuffer));
  // At most 511 units, so the URL and its terminator always fit in the 512-unit buffer it is
  // copied into.
  const std::wstring url = RandomUrl(rng, rng.LengthNear({0, 1, 255, 502, 510, 511}, 511));
  std::wstring name = RandomWideText(rng, rng.LengthNear({0, 1, 9, 259, 500, 511, 512}, 1000));
  for (auto& unit : name) {
    if (unit == L'\0') unit = L'f';
  }
  const std::size_t slash = url.rfind(L'/');
  const std::size_t keep = slash == std::wstring::npos ? 0 : slash + 1;
  // With 9 units kept, a name of 502 units gives 511 and fits, while 503 gives 512, which leaves
  // no room for the terminator and must be refused.
  const bool fits = keep + name.size() < InstallUrlCapacity;
  const WCHAR* pszName = PlaceText(nameMemory, name);
  std::wstring results[2];
  for (std::wstring& result : results) {
    UrlBuffer& buffer = PlaceUrlBuffer(bufferMemory);
    std::memcpy(buffer, url.c_str(), (url.size() + 1) * sizeof(WCHAR));
    // A copy of all 512 units, the canary after the terminator included, so a refusal can be
    // checked to have changed no byte.
    const std::vector<BYTE> before(reinterpret_cast<const BYTE*>(buffer),
                                   reinterpret_cast<const BYTE*>(buffer) + sizeof(UrlBuffer));
    ASSERT_EQ(fits, torvane::ReplaceLastSegment(buffer, pszName));
    if (fits) {
      ASSERT_TRUE(TerminatedWithin(buffer, InstallUrlCapacity));
      ASSERT_EQ(url.substr(0, keep) + name, std::wstring(buffer));
    } else {
      ASSERT_EQ(0, std::memcmp(before.data(), buffer, sizeof(UrlBuffer))) << "a refused replacement wrote";
    }
    // Taken on refusal too, so both rounds are compared in either case.
    result.assign(buffer);
  }
  EXPECT_EQ(results[0], results[1]);
}

// Base URLs that once failed: the normalisation wrote the buffer before it found that "/" and
// "torva.ini" would not fit.
struct FixedUrl {
  std::size_t length;  // of a URL of 'a's after "http://h/"
  bool trailingSlash;
  bool fits;
};
// With the 9-unit name and a terminator, a normalised URL of up to 502 units fits: 501 without '/'
// grows to 502 and fits, 502 without '/' grows to 503 and is refused, 502 with '/' fits, and 503
// with '/' is refused.
const FixedUrl kFixedUrls[] = {
    {501, false, true}, {502, false, false}, {502, true, true}, {503, true, false}, {511, false, false},
};

class FuzzUrlFixed : public ::testing::TestWithParam<FixedUrl> {};

TEST_P(FuzzUrlFixed, IsNormalisedOrRefusedUntouched) {
  const FixedUrl& row = GetParam();
  torvane::fuzz::RunFixedCase("url normalisation", [&] {
    static const GuardedBuffer urlMemory(1100 * sizeof(WCHAR));
    static const GuardedBuffer bufferMemory(sizeof(UrlBuffer));
    std::wstring url = L"http://h/";
    url.resize(row.length - (row.trailingSlash ? 1 : 0), L'a');
    if (row.trailingSlash) url.push_back(L'/');
    UrlBuffer& buffer = PlaceUrlBuffer(bufferMemory);
    ASSERT_EQ(row.fits, torvane::NormaliseUrl(PlaceText(urlMemory, url), buffer, torvane::OperationLog(L"InstallTARNSPEx"),
                                              L"pszSecondUrl"));
    if (row.fits) {
      EXPECT_EQ(row.trailingSlash ? url : url + L"/", std::wstring(buffer));
    } else {
      EXPECT_TRUE(IsCanary(buffer));
    }
  });
}

// The rows are named by their index, row0 to row4.
INSTANTIATE_TEST_SUITE_P(Once, FuzzUrlFixed, ::testing::ValuesIn(kFixedUrls),
                         [](const ::testing::TestParamInfo<FixedUrl>& item) { return "row" + std::to_string(item.index); });

TEST(FuzzUrl, BaseUrlsOfAnyLengthAgainstAGuardPage) {
  torvane::fuzz::RunTarget("url normalisation", 30000, &FuzzOneNormalisation);
}

TEST(FuzzUrl, LastSegmentReplacementAgainstAGuardPage) {
  torvane::fuzz::RunTarget("last-segment replacement", 100000, &FuzzOneReplacement);
}

}  // namespace
