// A null out-parameter makes every query answer false without writing anything, GetOSProductType
// included (a null pointer there used to be written through).
#include "system/os_name.h"
#include "system/os_version.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

TEST(NullOutParameter, EveryQueryAnswersFalse) {
  // Each query is wrapped in a lambda so one loop can call them all and SCOPED_TRACE can name the
  // one that fails.
  const struct {
    const char* name;
    std::function<bool()> query;
  } queries[] = {
      {"GetOSVersionInfo", [] { return GetOSVersionInfo(nullptr); }},
      {"IsOSVersionAtLeast", [] { return IsOSVersionAtLeast(WindowsRelease7, nullptr); }},
      {"IsOSVersionEqual", [] { return IsOSVersionEqual(WindowsReleaseXP, nullptr); }},
      {"IsOSVersionLessThan", [] { return IsOSVersionLessThan(WindowsRelease10, 1, 0, nullptr); }},
      {"IsServicePackAtLeast", [] { return IsServicePackAtLeast(0, 0, nullptr); }},
      {"IsWindows2000OrLater", [] { return IsWindows2000OrLater(nullptr); }},
      {"IsWindowsXPOrLater", [] { return IsWindowsXPOrLater(nullptr); }},
      {"GetOSPlatform", [] { return GetOSPlatform(nullptr); }},
      {"IsWin9xPlatform", [] { return IsWin9xPlatform(nullptr); }},
      {"IsNTPlatform", [] { return IsNTPlatform(nullptr); }},
      {"IsServerOS", [] { return IsServerOS(nullptr); }},
      {"GetServicePackVersion", [] { return GetServicePackVersion(nullptr, nullptr); }},
      {"GetOSBuildNumber", [] { return GetOSBuildNumber(nullptr); }},
      {"GetOSProductType", [] { return GetOSProductType(nullptr); }},
      {"GetWindowsRelease", [] { return GetWindowsRelease(nullptr); }},
      {"IsPAEEnabled", [] { return IsPAEEnabled(nullptr); }},
      {"GetOSNameFromId", [] { return GetOSNameFromId(50032, nullptr, 55); }},
  };
  // Every query gets nullptr as its out-parameter; GetOSNameFromId gets a nonzero id and a buffer
  // size of 55, so the null buffer is what it has to reject.
  for (const auto& q : queries) {
    SCOPED_TRACE(q.name);
    // EXPECT rather than ASSERT, so every query is checked in one run.
    EXPECT_FALSE(q.query());
  }
}

TEST(NullOutParameter, GetServicePackVersionNeedsBothAndWritesNeither) {
  // 0xBEEF marks the values before the calls, so any write, even of zero, shows up.
  WORD major = 0xBEEF;
  WORD minor = 0xBEEF;
  // Each call with one null must fail before writing through the other, non-null pointer.
  EXPECT_FALSE(GetServicePackVersion(&major, nullptr));
  EXPECT_FALSE(GetServicePackVersion(nullptr, &minor));
  // Unchanged values show the failing calls wrote nothing through the pointer they did get.
  EXPECT_EQ(major, 0xBEEF);
  EXPECT_EQ(minor, 0xBEEF);
  // With both, the same call answers.
  EXPECT_TRUE(GetServicePackVersion(&major, &minor));
}

}  // namespace
