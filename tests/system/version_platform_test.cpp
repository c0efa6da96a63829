// The queries on the paths a running system does not offer, through a replaced platform table:
// the kernel query missing or failing, GetVersionExW refusing the extended and the basic record,
// the version comparison, the native system information or the product information missing.
#include "system/os_name.h"
#include "system/os_version.h"
#include "tests/support/fake_version_platform.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

using torvane::test::FakeVersionPlatform;
using torvane::test::VersionRecord;

// Status codes the fake hands back. Revision mismatch is read as a comparison that ran and did not
// hold. Invalid parameter, and other negative values, count as a failed call (see
// ReadTheComparisonStatus).
constexpr LONG kStatusRevisionMismatch = static_cast<LONG>(0xC0000059);
constexpr LONG kStatusInvalidParameter = static_cast<LONG>(0xC000000D);
constexpr LONG kStatusUnsuccessful = static_cast<LONG>(0xC0000001);
// Preset into an output byte before a query, so a test can tell a byte the query wrote from one it
// left alone.
constexpr BYTE kUnwritten = 0xAA;

// Compares all sizeof(OSVERSIONINFOEXW) bytes, so fields left over from an earlier fill, such as
// the 0x5A pattern, show up where a field-by-field check would skip them.
bool SameRecord(const OSVERSIONINFOEXW& a, const OSVERSIONINFOEXW& b) { return std::memcmp(&a, &b, sizeof(a)) == 0; }

// What GetVersionExW itself says on the extended record.
OSVERSIONINFOEXW RealVersionEx() {
  OSVERSIONINFOEXW record{};
  // GetVersionExW reads this size to choose the layout; sizeof(OSVERSIONINFOEXW) is 284, the
  // extended record.
  record.dwOSVersionInfoSize = sizeof(record);
  EXPECT_TRUE(::GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&record)));
  return record;
}

TEST(GetOSVersionInfoFallback, TakesGetVersionExWOnlyWhenTheKernelCannotBeAsked) {
  struct Case {
    const char* name;
    std::function<void(FakeVersionPlatform&)> arrange;
    bool kernelAnswers;
  };
  const OSVERSIONINFOEXW kernel = VersionRecord(10, 0, 22631, VER_PLATFORM_WIN32_NT, 0, VER_NT_WORKSTATION, 0x100);
  // A positive status still counts as an answer. Only a missing function, a missing ntdll or a
  // negative status fall back to GetVersionExW.
  const Case cases[] = {
      {"KernelAnswers", [&](FakeVersionPlatform& f) { f.kernelRecord = kernel; }, true},
      {"KernelAnswersWithAPositiveStatus", [&](FakeVersionPlatform& f) { f.kernelRecord = kernel; f.kernelStatus = 1; }, true},
      {"RtlGetVersionMissing", [](FakeVersionPlatform& f) { f.missingFunctions = {"RtlGetVersion"}; }, false},
      {"NtdllMissing", [](FakeVersionPlatform& f) { f.missingModules = {L"Ntdll.dll"}; }, false},
      {"RtlGetVersionFails", [](FakeVersionPlatform& f) { f.kernelStatus = kStatusUnsuccessful; }, false},
  };
  // Taken straight from the system before any fake is set up, as the expected fallback result.
  const OSVERSIONINFOEXW versionEx = RealVersionEx();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVersionPlatform fake;
    c.arrange(fake);
    OSVERSIONINFOEXW record;
    // 0x5A in every byte, so any field the query does not overwrite shows in the byte comparison.
    std::memset(&record, 0x5A, sizeof(record));
    ASSERT_TRUE(GetOSVersionInfo(&record));
    if (c.kernelAnswers) {
      EXPECT_TRUE(SameRecord(record, kernel));
      // Once the kernel answers, GetVersionExW must not be called at all.
      EXPECT_TRUE(fake.versionExSizes.empty());
    } else {
      // Nothing the failed kernel query left in the record survives.
      EXPECT_TRUE(SameRecord(record, versionEx));
      // One call only, with the extended size 284; the basic size is never tried once the extended
      // record is accepted.
      EXPECT_EQ(fake.versionExSizes, std::vector<DWORD>{284});
    }
  }
}

TEST(GetOSVersionInfoFallback, TheBasicRecordLeavesEverythingBehindTheServicePackTextZero) {
  struct Case {
    const char* name;
    OSVERSIONINFOEXW system;  // what GetVersionExW knows; it hands out only the basic part
    DWORD osNameId;
    std::optional<int> release;
  };
  // The 2000 record's fields behind the text are set, to show that none of them comes through.
  const Case cases[] = {
      {"NT4", VersionRecord(4, 0, 1381, VER_PLATFORM_WIN32_NT), 50020, std::nullopt},
      {"Windows2000", VersionRecord(5, 0, 2195, VER_PLATFORM_WIN32_NT, 4, VER_NT_SERVER, VER_SUITE_ENTERPRISE), 0, 1},
      {"Windows7", VersionRecord(6, 1, 7601, VER_PLATFORM_WIN32_NT, 1, VER_NT_WORKSTATION), 50031, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVersionPlatform fake;
    fake.missingFunctions = {"RtlGetVersion"};
    // With RtlGetVersion gone and the extended size refused, only the basic GetVersionExW call can
    // succeed.
    fake.refuseExtendedRecord = true;
    fake.versionExRecord = c.system;
    // The service-pack text lies inside the basic layout, so it is passed on, unlike the
    // service-pack numbers that follow it.
    std::memcpy(fake.versionExRecord->szCSDVersion, L"Service Pack 5", sizeof(L"Service Pack 5"));
    fake.verifyStatus = kStatusRevisionMismatch;  // neither 10.0 nor 6.3
    fake.architecture = PROCESSOR_ARCHITECTURE_AMD64;

    OSVERSIONINFOEXW record;
    std::memset(&record, 0x5A, sizeof(record));
    ASSERT_TRUE(GetOSVersionInfo(&record));
    // 284 is refused first, then 276, which is sizeof(OSVERSIONINFOW); there is no third attempt.
    EXPECT_EQ(fake.versionExSizes, (std::vector<DWORD>{284, 276}));
    // The size written back is the basic one, so a caller can see which layout was filled.
    EXPECT_EQ(record.dwOSVersionInfoSize, 276u);
    EXPECT_EQ(record.dwMajorVersion, c.system.dwMajorVersion);
    EXPECT_EQ(record.dwMinorVersion, c.system.dwMinorVersion);
    EXPECT_EQ(record.dwBuildNumber, c.system.dwBuildNumber);
    // 2 is VER_PLATFORM_WIN32_NT, the platform of every case.
    EXPECT_EQ(record.dwPlatformId, 2u);
    EXPECT_EQ(std::wstring(record.szCSDVersion), L"Service Pack 5");
    // Every byte from offset 276 to the end is zero despite the 0x5A fill. This covers the
    // service-pack numbers, suite mask, product type and reserved byte, even for the Windows 2000
    // record, which sets them.
    EXPECT_TRUE(torvane::test::ZeroFrom(record, sizeof(OSVERSIONINFOW)));

    // So the record knows neither workstation nor server, nor a service pack.
    BYTE server = kUnwritten;
    EXPECT_TRUE(IsServerOS(&server));
    EXPECT_EQ(server, 0);
    WORD spMajor = 9, spMinor = 9;
    EXPECT_TRUE(GetServicePackVersion(&spMajor, &spMinor));
    EXPECT_EQ(spMajor, 0);
    EXPECT_EQ(spMinor, 0);
    // The name then rests on major, minor and build alone, while the comparison reports a
    // mismatch: NT4 and Windows 7 get a name, and Windows 2000 gets 0.
    EXPECT_EQ(DetectOSNameId(), c.osNameId);
    WindowsRelease release = WindowsRelease10;
    // For NT4 the call fails and still stores 0 in release, replacing the preset WindowsRelease10.
    EXPECT_EQ(GetWindowsRelease(&release), c.release.has_value());
    EXPECT_EQ(static_cast<int>(release), c.release.value_or(0));
  }
}

TEST(GetOSVersionInfoFallback, BothRecordsRefusedFailsEveryQueryOnTheRecord) {
  FakeVersionPlatform fake;
  fake.missingFunctions = {"RtlGetVersion"};
  fake.refuseExtendedRecord = true;
  // Every path to a record is shut: there is no kernel query, and GetVersionExW refuses both
  // sizes.
  fake.refuseBasicRecord = true;

  OSVERSIONINFOEXW record;
  std::memset(&record, 0x5A, sizeof(record));
  // Byte copy of the 0x5A fill, to prove that the failed call writes nothing.
  const OSVERSIONINFOEXW before = record;
  EXPECT_FALSE(GetOSVersionInfo(&record));
  EXPECT_TRUE(SameRecord(record, before));
  // Both sizes are still tried, in order, before giving up.
  EXPECT_EQ(fake.versionExSizes, (std::vector<DWORD>{284, 276}));

  constexpr DWORD kUntouched = 0xDEADBEEF;
  DWORD value = kUntouched;
  BYTE answer = kUnwritten;
  WORD spMajor = 7, spMinor = 7;
  const struct {
    const char* name;
    std::function<bool()> query;
  } queries[] = {
      {"GetOSPlatform", [&] { return GetOSPlatform(&value); }},
      {"IsWin9xPlatform", [&] { return IsWin9xPlatform(&answer); }},
      {"IsNTPlatform", [&] { return IsNTPlatform(&answer); }},
      {"IsServerOS", [&] { return IsServerOS(&answer); }},
      {"GetServicePackVersion", [&] { return GetServicePackVersion(&spMajor, &spMinor); }},
      {"GetOSBuildNumber", [&] { return GetOSBuildNumber(&value); }},
      {"GetOSProductType", [&] { return GetOSProductType(&value); }},
  };
  // value and answer are shared by several queries. Checking every output after each query
  // therefore catches a write by any query so far.
  for (const auto& q : queries) {
    SCOPED_TRACE(q.name);
    EXPECT_FALSE(q.query());
    EXPECT_EQ(value, kUntouched);
    EXPECT_EQ(answer, kUnwritten);
    EXPECT_EQ(spMajor, 7);
    EXPECT_EQ(spMinor, 7);
  }
  WindowsRelease release = WindowsRelease10;
  EXPECT_FALSE(GetWindowsRelease(&release));
  // Unlike the queries above, GetWindowsRelease writes on failure: it resets the output to
  // WindowsReleaseUnknown.
  EXPECT_EQ(release, WindowsReleaseUnknown);
  // Without a record there is no name, so the id is 0.
  EXPECT_EQ(DetectOSNameId(), 0u);
}

// ---------------------------------------------------------------------------------------------
// The release tests and the version comparison.

TEST(ReleaseTests, ReadTheComparisonStatus) {
  struct Case {
    LONG status;
    bool ran;
    BYTE answer;
  };
  // Zero and any positive status mean the comparison held (answer 1). Revision mismatch means it
  // ran and did not hold (answer 0). Invalid parameter and 0x80000000 are failed calls, and the
  // answer is still written as 0.
  const Case cases[] = {
      {0, true, 1},
      {1, true, 1},
      {0x7FFFFFFF, true, 1},
      {kStatusRevisionMismatch, true, 0},
      {kStatusInvalidParameter, false, 0},
      {static_cast<LONG>(0x80000000), false, 0},
  };
  const struct {
    const char* name;
    std::function<bool(BYTE*)> test;
  } tests[] = {
      {"IsOSVersionAtLeast", [](BYTE* b) { return IsOSVersionAtLeast(WindowsRelease7, b); }},
      {"IsOSVersionEqual", [](BYTE* b) { return IsOSVersionEqual(WindowsRelease8, b); }},
      {"IsOSVersionLessThan", [](BYTE* b) { return IsOSVersionLessThan(WindowsReleaseVista, 1, 0, b); }},
      {"IsServicePackAtLeast", [](BYTE* b) { return IsServicePackAtLeast(1, 0, b); }},
      {"IsWindows2000OrLater", [](BYTE* b) { return IsWindows2000OrLater(b); }},
      {"IsWindowsXPOrLater", [](BYTE* b) { return IsWindowsXPOrLater(b); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "status 0x" << std::hex << static_cast<DWORD>(c.status));
    FakeVersionPlatform fake;
    fake.verifyStatus = c.status;
    for (const auto& t : tests) {
      SCOPED_TRACE(t.name);
      BYTE answer = kUnwritten;
      EXPECT_EQ(t.test(&answer), c.ran);
      // In every case the answer byte is written, 0 on failure, and never left at kUnwritten.
      EXPECT_EQ(answer, c.answer);
    }
    // IsVistaOrLater returns a plain bool, so a failed comparison and a "no" both give false.
    EXPECT_EQ(IsVistaOrLater(), c.ran && c.answer == 1);
  }
}

TEST(ReleaseTests, PassTheRecordAndMasksOfTheirComparison) {
  // VerSetConditionMask keeps three bits of condition per type bit, at 3 x the bit's index:
  // minor 0, major 3, service-pack minor 12, service-pack major 15.
  constexpr ULONGLONG kAtLeastMask = (3ull << 3) | 3ull;
  // The condition values are VER_GREATER_EQUAL 3, VER_EQUAL 1 and VER_LESS 4. The less-than mask
  // applies VER_LESS to the service-pack fields as well as to major and minor.
  constexpr ULONGLONG kEqualMask = (1ull << 3) | 1ull;
  constexpr ULONGLONG kLessMask = (4ull << 3) | 4ull | (4ull << 15) | (4ull << 12);
  constexpr ULONGLONG kServicePackAtLeastMask = (3ull << 15) | (3ull << 12);
  struct Case {
    const char* name;
    std::optional<WORD> architecture;  // nothing: GetNativeSystemInfo is missing
    std::function<bool(BYTE*)> test;
    DWORD major, minor;
    WORD spMajor, spMinor;
    // Built from VER_MINORVERSION 0x1, VER_MAJORVERSION 0x2, VER_SERVICEPACKMINOR 0x10 and
    // VER_SERVICEPACKMAJOR 0x20: 0x3 is major and minor, 0x33 adds the service pack, and 0x30 is
    // the service pack alone.
    ULONG typeMask;
    ULONGLONG conditionMask;
  };
  // A release outside the named ones, -1 or 9, compares against 10.0. XP is 5.1 on Intel or
  // without GetNativeSystemInfo, and 5.2 on AMD64 and IA64. IsServicePackAtLeast leaves major and
  // minor zero.
  const Case cases[] = {
      {"AtLeast7", PROCESSOR_ARCHITECTURE_AMD64, [](BYTE* b) { return IsOSVersionAtLeast(WindowsRelease7, b); }, 6, 1, 0,
       0, 0x3, kAtLeastMask},
      {"AtLeastMinusOne", PROCESSOR_ARCHITECTURE_AMD64,
       [](BYTE* b) { return IsOSVersionAtLeast(static_cast<WindowsRelease>(-1), b); }, 10, 0, 0, 0, 0x3, kAtLeastMask},
      {"EqualXPOn64Bit", PROCESSOR_ARCHITECTURE_AMD64, [](BYTE* b) { return IsOSVersionEqual(WindowsReleaseXP, b); }, 5,
       2, 0, 0, 0x3, kEqualMask},
      {"EqualXPOn32Bit", PROCESSOR_ARCHITECTURE_INTEL, [](BYTE* b) { return IsOSVersionEqual(WindowsReleaseXP, b); }, 5,
       1, 0, 0, 0x3, kEqualMask},
      {"EqualXPWithoutNativeSystemInfo", std::nullopt, [](BYTE* b) { return IsOSVersionEqual(WindowsReleaseXP, b); }, 5,
       1, 0, 0, 0x3, kEqualMask},
      {"XPOrLaterOnItanium", PROCESSOR_ARCHITECTURE_IA64, [](BYTE* b) { return IsWindowsXPOrLater(b); }, 5, 2, 0, 0, 0x3,
       kAtLeastMask},
      {"EqualNine", PROCESSOR_ARCHITECTURE_AMD64,
       [](BYTE* b) { return IsOSVersionEqual(static_cast<WindowsRelease>(9), b); }, 10, 0, 0, 0, 0x3, kEqualMask},
      {"LessThan81SP2.1", PROCESSOR_ARCHITECTURE_AMD64,
       [](BYTE* b) { return IsOSVersionLessThan(WindowsRelease81, 2, 1, b); }, 6, 3, 2, 1, 0x33, kLessMask},
      {"ServicePackAtLeast3.1", PROCESSOR_ARCHITECTURE_AMD64, [](BYTE* b) { return IsServicePackAtLeast(3, 1, b); }, 0,
       0, 3, 1, 0x30, kServicePackAtLeastMask},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVersionPlatform fake;
    // Status 0 lets every test succeed, so only the arguments of the comparison are checked.
    fake.verifyStatus = 0;
    if (c.architecture) {
      fake.architecture = *c.architecture;
    } else {
      fake.missingFunctions = {"GetNativeSystemInfo"};
    }
    BYTE answer = kUnwritten;
    EXPECT_TRUE(c.test(&answer));
    // Each test makes exactly one comparison call.
    ASSERT_EQ(fake.verifyCalls.size(), 1u);
    const auto& call = fake.verifyCalls[0];
    // Every field the comparison does not test must be zero, and the size must be 284, the
    // extended record.
    OSVERSIONINFOEXW expected{};
    expected.dwOSVersionInfoSize = 284;
    expected.dwMajorVersion = c.major;
    expected.dwMinorVersion = c.minor;
    expected.wServicePackMajor = c.spMajor;
    expected.wServicePackMinor = c.spMinor;
    EXPECT_TRUE(SameRecord(call.record, expected))
        << call.record.dwMajorVersion << "." << call.record.dwMinorVersion << " sp " << call.record.wServicePackMajor
        << "." << call.record.wServicePackMinor;
    EXPECT_EQ(call.typeMask, c.typeMask);
    EXPECT_EQ(call.conditionMask, c.conditionMask);
  }
}

TEST(ReleaseTests, WithoutTheVersionComparisonNothingIsAnswered) {
  const struct {
    const char* name;
    std::set<std::wstring> modules;
    std::set<std::string> functions;
  } missing[] = {
      {"RtlVerifyVersionInfoMissing", {}, {"RtlVerifyVersionInfo"}},
      {"NtdllMissing", {L"Ntdll.dll"}, {}},
  };
  for (const auto& m : missing) {
    SCOPED_TRACE(m.name);
    FakeVersionPlatform fake;
    fake.missingModules = m.modules;
    fake.missingFunctions = m.functions;
    // -1 through 9 cover the named releases and values outside them. Each call must fail and still
    // write 0.
    for (const int release : {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}) {
      SCOPED_TRACE(release);
      const auto r = static_cast<WindowsRelease>(release);
      BYTE answer = kUnwritten;
      EXPECT_FALSE(IsOSVersionAtLeast(r, &answer));
      EXPECT_EQ(answer, 0);
      answer = kUnwritten;
      EXPECT_FALSE(IsOSVersionEqual(r, &answer));
      EXPECT_EQ(answer, 0);
      answer = kUnwritten;
      EXPECT_FALSE(IsOSVersionLessThan(r, 0, 0, &answer));
      EXPECT_EQ(answer, 0);
    }
    BYTE answer = kUnwritten;
    EXPECT_FALSE(IsServicePackAtLeast(0, 0, &answer));
    EXPECT_EQ(answer, 0);
    answer = kUnwritten;
    EXPECT_FALSE(IsWindows2000OrLater(&answer));
    EXPECT_EQ(answer, 0);
    answer = kUnwritten;
    EXPECT_FALSE(IsWindowsXPOrLater(&answer));
    EXPECT_EQ(answer, 0);
    // Without the comparison, IsVistaOrLater is false rather than an error.
    EXPECT_FALSE(IsVistaOrLater());
  }
}

// ---------------------------------------------------------------------------------------------
// The name and the facts it is decided from.

TEST(DetectOSNameIdThroughThePlatform, MissingFunctionsChangeTheFactsAsDocumented) {
  struct Case {
    const char* name;
    OSVERSIONINFOEXW kernel;
    std::function<void(FakeVersionPlatform&)> arrange;
    DWORD osNameId;
    bool is64BitOS;
  };
  const auto amd64 = [](FakeVersionPlatform& f) { f.architecture = PROCESSOR_ARCHITECTURE_AMD64; };
  // With the comparison missing, the 10.0 and 6.3 checks cannot run, while the AMD64 architecture
  // stays known.
  const auto withoutComparison = [](FakeVersionPlatform& f) {
    f.architecture = PROCESSOR_ARCHITECTURE_AMD64;
    f.missingFunctions = {"RtlVerifyVersionInfo"};
  };
  // Without GetNativeSystemInfo, Is64BitOS is false, and XP gets a different name id than on
  // AMD64.
  const auto withoutNativeInfo = [](FakeVersionPlatform& f) { f.missingFunctions = {"GetNativeSystemInfo"}; };
  // Without Kernel32 the Windows 7 record gets no name (0), while the Windows 98 record still gets
  // one.
  const auto withoutKernel32 = [](FakeVersionPlatform& f) { f.missingModules = {L"Kernel32.dll"}; };
  // A nonzero R2 metric changes the name of the 5.2 record, as XPx64 against XPx64UnderR2Metric
  // shows.
  const auto r2 = [](FakeVersionPlatform& f) {
    f.architecture = PROCESSOR_ARCHITECTURE_AMD64;
    f.serverR2Metric = 1;
  };
  const OSVERSIONINFOEXW xp = VersionRecord(5, 1, 2600, VER_PLATFORM_WIN32_NT, 3);
  const OSVERSIONINFOEXW xp64 = VersionRecord(5, 2, 3790, VER_PLATFORM_WIN32_NT, 2);
  const OSVERSIONINFOEXW seven = VersionRecord(6, 1, 7601, VER_PLATFORM_WIN32_NT, 1);
  const OSVERSIONINFOEXW vista = VersionRecord(6, 0, 6002, VER_PLATFORM_WIN32_NT, 2);
  const OSVERSIONINFOEXW win98 = VersionRecord(4, 10, 0x040A08AE, VER_PLATFORM_WIN32_WINDOWS, 0, 0);
  const Case cases[] = {
      {"XPOnAmd64", xp, amd64, 50013, true},
      {"XPWithoutNativeInfo", xp, withoutNativeInfo, 50016, false},
      {"VistaWithoutNativeInfo", vista, withoutNativeInfo, 50001, false},
      {"SevenWithoutNativeInfo", seven, withoutNativeInfo, 50032, false},
      {"SevenWithoutKernel32", seven, withoutKernel32, 0, false},
      {"Win98WithoutKernel32", win98, withoutKernel32, 50024, false},
      {"XPx64", xp64, amd64, 50013, true},
      {"XPx64UnderR2Metric", xp64, r2, 50012, true},
      // 10.0 and 6.3 only through the comparison.
      {"Windows10WithoutComparison", VersionRecord(10, 0, 19045, VER_PLATFORM_WIN32_NT), withoutComparison, 0, true},
      {"Windows81WithoutComparison", VersionRecord(6, 3, 9600, VER_PLATFORM_WIN32_NT), withoutComparison, 0, true},
      {"Windows8WithoutComparison", VersionRecord(6, 2, 9200, VER_PLATFORM_WIN32_NT), withoutComparison, 50035, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVersionPlatform fake;
    fake.kernelRecord = c.kernel;
    // Every comparison runs and answers no, so no case is confirmed as 10.0 or 6.3. With the
    // comparison missing as well, those records give name 0, while 6.2 still gets a name.
    fake.verifyStatus = kStatusRevisionMismatch;
    c.arrange(fake);
    EXPECT_EQ(DetectOSNameId(), c.osNameId);
    EXPECT_EQ(Is64BitOS(), c.is64BitOS);
  }
}

TEST(GetWindowsReleaseThroughThePlatform, TheR2MetricMakesA52WorkstationServer2003) {
  for (const int metric : {0, 1}) {
    SCOPED_TRACE(metric);
    FakeVersionPlatform fake;
    fake.kernelRecord = VersionRecord(5, 2, 3790, VER_PLATFORM_WIN32_NT, 2);
    // Only the metric differs between the two runs: nonzero makes the 5.2 record Server 2003, and
    // zero leaves it XP.
    fake.serverR2Metric = metric;
    WindowsRelease release = WindowsReleaseUnknown;
    EXPECT_TRUE(GetWindowsRelease(&release));
    EXPECT_EQ(release, metric != 0 ? WindowsReleaseServer2003 : WindowsReleaseXP);
  }
}

TEST(GetOSProductTypeThroughThePlatform, RecordBefore6AndProductInfoFrom6On) {
  constexpr DWORD kUntouched = 0xDEADBEEF;
  struct Case {
    const char* name;
    OSVERSIONINFOEXW kernel;
    std::function<void(FakeVersionPlatform&)> arrange;
    bool result;
    DWORD productType;
    bool asksProductInfo;
  };
  // GetProductInfo is given a type of 0x30 even when it returns FALSE, so the test shows whether
  // that type leaks out on failure.
  const auto answers = [](BOOL result) {
    return [result](FakeVersionPlatform& f) {
      f.productInfoResult = result;
      f.productInfoType = 0x30;
    };
  };
  const auto missing = [](FakeVersionPlatform& f) { f.missingFunctions = {"GetProductInfo"}; };
  const auto noKernel32 = [](FakeVersionPlatform& f) { f.missingModules = {L"Kernel32.dll"}; };
  // VER_NT_SERVER is 3, the type expected straight from the record below major 6.
  const OSVERSIONINFOEXW server2003 = VersionRecord(5, 2, 3790, VER_PLATFORM_WIN32_NT, 2, VER_NT_SERVER);
  const OSVERSIONINFOEXW vista = VersionRecord(6, 0, 6002, VER_PLATFORM_WIN32_NT, 2, VER_NT_SERVER);
  const OSVERSIONINFOEXW ten = VersionRecord(10, 0, 19045, VER_PLATFORM_WIN32_NT, 0, VER_NT_WORKSTATION);
  const Case cases[] = {
      {"Server2003RecordType", server2003, answers(TRUE), true, 3, false},
      {"Server2003WithoutProductInfo", server2003, missing, true, 3, false},
      {"VistaProductInfo", vista, answers(TRUE), true, 0x30, true},
      {"TenProductInfo", ten, answers(TRUE), true, 0x30, true},
      {"ProductInfoFails", ten, answers(FALSE), false, kUntouched, true},
      {"ProductInfoMissing", vista, missing, false, kUntouched, false},
      {"Kernel32Missing", vista, noKernel32, false, kUntouched, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeVersionPlatform fake;
    fake.kernelRecord = c.kernel;
    // Service-pack minor 1 in every kernel record, so the call check can tell the passed value
    // from a zero default.
    fake.kernelRecord->wServicePackMinor = 1;
    c.arrange(fake);
    DWORD productType = kUntouched;
    EXPECT_EQ(GetOSProductType(&productType), c.result);
    EXPECT_EQ(productType, c.productType);
    // Below 6.0 GetProductInfo is never called, even when present. From 6.0 on it is called once
    // when available; if it is missing, or Kernel32 is gone, the query fails instead of falling
    // back to the record.
    ASSERT_EQ(fake.productInfoCalls.size(), c.asksProductInfo ? 1u : 0u);
    if (c.asksProductInfo) {
      const auto& call = fake.productInfoCalls[0];
      EXPECT_EQ(call.major, c.kernel.dwMajorVersion);
      EXPECT_EQ(call.minor, c.kernel.dwMinorVersion);
      EXPECT_EQ(call.servicePackMajor, c.kernel.wServicePackMajor);
      EXPECT_EQ(call.servicePackMinor, 1u);
    }
  }
}

TEST(VersionQueries, EveryCallAsksTheSystemAgain) {
  FakeVersionPlatform fake;
  fake.kernelRecord = VersionRecord(6, 1, 7601, VER_PLATFORM_WIN32_NT, 1);
  DWORD build = 0;
  EXPECT_TRUE(GetOSBuildNumber(&build));
  EXPECT_EQ(build, 7601u);
  fake.kernelRecord = VersionRecord(6, 2, 9200, VER_PLATFORM_WIN32_NT);
  EXPECT_TRUE(GetOSBuildNumber(&build));
  EXPECT_EQ(build, 9200u);
  fake.missingFunctions = {"RtlGetVersion"};
  fake.refuseExtendedRecord = true;
  fake.refuseBasicRecord = true;
  // With the kernel query missing and both GetVersionExW sizes refused, the third call fails.
  EXPECT_FALSE(GetOSBuildNumber(&build));
  // Two kernel calls for three queries: nothing is cached between calls, and the third query found
  // RtlGetVersion missing, so the kernel was never called.
  EXPECT_EQ(fake.kernelCalls, 2);
}

}  // namespace
