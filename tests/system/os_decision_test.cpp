// The decisions behind DetectOSNameId, GetWindowsRelease and the release tests, on facts that no
// test machine offers: Itanium and x86 servers, edition suites, Server 2003 R2, 32-bit Windows 10,
// equality tests that could not run.
#include "system/os_decision_internal.h"

#include <gtest/gtest.h>

#include <climits>
#include <optional>

namespace {

using torvane::OSFacts;

// Architectures and, below, product types and suite bits under short names for the table rows.
constexpr WORD kX86 = PROCESSOR_ARCHITECTURE_INTEL;
constexpr WORD kItanium = PROCESSOR_ARCHITECTURE_IA64;
constexpr WORD kAlpha64 = PROCESSOR_ARCHITECTURE_ALPHA64;
constexpr WORD kAmd64 = PROCESSOR_ARCHITECTURE_AMD64;
constexpr WORD kIa32OnWin64 = PROCESSOR_ARCHITECTURE_IA32_ON_WIN64;
constexpr WORD kArm64 = 12;

// 0 is no product type at all, and 7 is a value outside the three VER_NT_ types; rows with either
// show how each decision treats a product type it does not know.
constexpr BYTE kNoType = 0;
constexpr BYTE kWorkstation = VER_NT_WORKSTATION;
constexpr BYTE kDomainController = VER_NT_DOMAIN_CONTROLLER;
constexpr BYTE kServer = VER_NT_SERVER;
constexpr BYTE kUnknownType = 7;

constexpr WORD kEnterprise = VER_SUITE_ENTERPRISE;  // 0x0002
constexpr WORD kDataCenter = VER_SUITE_DATACENTER;  // 0x0080
constexpr WORD kPersonal = VER_SUITE_PERSONAL;      // 0x0200
constexpr WORD kBlade = VER_SUITE_BLADE;            // 0x0400
constexpr WORD kTerminal = VER_SUITE_TERMINAL;      // 0x0010, what Wine sets: decides nothing

// Facts of a system as the queries would gather them: Kernel32 found, both equality tests ran and
// said no, Is64BitOS as the architecture says. The modifiers change one fact each.
struct Facts {
  OSFacts facts;

  Facts(DWORD platform, DWORD major, DWORD minor, BYTE productType, WORD architecture, WORD suite = 0) {
    facts.versionInfo.dwOSVersionInfoSize = sizeof(OSVERSIONINFOEXW);
    facts.versionInfo.dwPlatformId = platform;
    facts.versionInfo.dwMajorVersion = major;
    facts.versionInfo.dwMinorVersion = minor;
    facts.versionInfo.wProductType = productType;
    facts.versionInfo.wSuiteMask = suite;
    facts.wProcessorArchitecture = architecture;
    // b64BitOS follows from the architecture here: x86 and ARM64 count as 32-bit, so a row that
    // needs the opposite uses Is64BitOS.
    facts.b64BitOS = architecture == kItanium || architecture == kAlpha64 || architecture == kAmd64 ||
                     architecture == kIa32OnWin64;
    // Kernel32 counts as found unless a row uses NoKernel32, whose row expects no id at all.
    facts.bKernel32Found = true;
    // Each is {ran, answer}: both tests ran and answered 0; Equals10 and Equals81 switch the
    // answer to 1.
    facts.windows10 = {true, 0};
    facts.windows81 = {true, 0};
  }
  // Each modifier copies the facts and changes one field, so calls chain, e.g. Nt(10, 0,
  // kWorkstation, kAmd64).Equals10().Is64BitOS(false).
  Facts Is64BitOS(bool b64BitOS) const {
    Facts changed = *this;
    changed.facts.b64BitOS = b64BitOS;
    return changed;
  }
  Facts Equals10() const {
    Facts changed = *this;
    changed.facts.windows10 = {true, 1};
    return changed;
  }
  Facts Equals81() const {
    Facts changed = *this;
    changed.facts.windows81 = {true, 1};
    return changed;
  }
  // The tests could not run; what they would have said does not count.
  Facts EqualityTestsNotRun() const {
    Facts changed = *this;
    // The answer is set to 1 so a row shows that an unrun test is ignored even when its answer
    // says yes.
    changed.facts.windows10 = {false, 1};
    changed.facts.windows81 = {false, 1};
    return changed;
  }
  // Sets the R2 metric that 5.2 rows use: an Itanium server with no edition expects 50012 with it
  // and 50014 without.
  Facts ServerR2() const {
    Facts changed = *this;
    changed.facts.bServerR2 = true;
    return changed;
  }
  Facts NoKernel32() const {
    Facts changed = *this;
    changed.facts.bKernel32Found = false;
    return changed;
  }
  // The build stays 0 unless set; the Windows11ReportsTen row sets 22631 to show the build does
  // not change the id.
  Facts Build(DWORD build) const {
    Facts changed = *this;
    changed.facts.versionInfo.dwBuildNumber = build;
    return changed;
  }
};

// Nt and Win9x fix the platform; Win9x rows also have no product type and x86.
Facts Nt(DWORD major, DWORD minor, BYTE productType, WORD architecture, WORD suite = 0) {
  return Facts(VER_PLATFORM_WIN32_NT, major, minor, productType, architecture, suite);
}
Facts Win9x(DWORD major, DWORD minor) { return Facts(VER_PLATFORM_WIN32_WINDOWS, major, minor, kNoType, kX86); }

// One row: a name for SCOPED_TRACE, the facts, and the id OSNameIdOf must give.
struct NameIdCase {
  const char* name;
  Facts facts;
  DWORD id;
};

// Each row expects OSNameIdOf's id, 0 meaning none. The rows pin these rules: 10.0 and 6.3 need
// their equality test to have run and said yes, then Is64BitOS picks the id, and a 32-bit system
// that is not a workstation is not recognised; 6.2 and 6.1 go by Is64BitOS and the product type
// even when the tests did not run; 6.0 goes by the architecture and ignores Is64BitOS; 5.2 servers
// choose by architecture, then DataCenter before Enterprise, with Blade and the Terminal bit
// deciding nothing on Itanium; NT 3.51 matches any product type.
const NameIdCase kNameIdCases[] = {
    // The 9x family by major.minor only.
    {"Windows95", Win9x(4, 0), 50023},
    {"Windows98", Win9x(4, 10), 50024},
    {"Millennium", Win9x(4, 90), 50025},
    {"Windows9xOtherMinor", Win9x(4, 1), 0},
    {"Windows9xOtherMajor", Win9x(5, 0), 0},
    {"Windows9xIgnoresEqualityWith10", Win9x(4, 10).Equals10(), 50024},
    // Neither 9x nor NT.
    {"Win32sPlatform", Facts(VER_PLATFORM_WIN32s, 3, 10, kNoType, kX86), 0},
    {"PlatformThree", Facts(3, 10, 0, kWorkstation, kAmd64).Equals10(), 0},
    {"NoKernel32", Nt(6, 1, kWorkstation, kAmd64).NoKernel32(), 0},
    // 10.0 through the equality test only.
    {"Windows10Workstation64", Nt(10, 0, kWorkstation, kAmd64).Equals10(), 50042},
    {"Windows10Workstation32", Nt(10, 0, kWorkstation, kX86).Equals10(), 50041},
    {"Windows10Server64", Nt(10, 0, kServer, kAmd64).Equals10(), 50043},
    {"Windows10DomainController64", Nt(10, 0, kDomainController, kAmd64).Equals10(), 50043},
    {"Windows10NoProductType64", Nt(10, 0, kNoType, kAmd64).Equals10(), 50043},
    {"Windows10UnknownProductType64", Nt(10, 0, kUnknownType, kAmd64).Equals10(), 50043},
    {"Windows10Server32IsNotRecognised", Nt(10, 0, kServer, kX86).Equals10(), 0},
    {"Windows10EqualityTestSaidNo", Nt(10, 0, kWorkstation, kAmd64), 0},
    {"Windows10EqualityTestNotRun", Nt(10, 0, kWorkstation, kAmd64).EqualityTestsNotRun(), 0},
    {"Windows10Is64BitOSDecidesNotArchitecture", Nt(10, 0, kWorkstation, kAmd64).Equals10().Is64BitOS(false), 50041},
    {"Windows11ReportsTen", Nt(10, 0, kWorkstation, kAmd64).Equals10().Build(22631), 50042},
    {"Windows10OnArm64IsNot64Bit", Nt(10, 0, kWorkstation, kArm64).Equals10(), 50041},
    // 6.3 likewise.
    {"Windows81Workstation64", Nt(6, 3, kWorkstation, kAmd64).Equals81(), 50039},
    {"Windows81Workstation32", Nt(6, 3, kWorkstation, kX86).Equals81(), 50038},
    {"Server2012R2", Nt(6, 3, kServer, kAmd64).Equals81(), 50040},
    {"Server2012R2DomainController", Nt(6, 3, kDomainController, kItanium).Equals81(), 50040},
    {"Windows81Server32IsNotRecognised", Nt(6, 3, kServer, kX86).Equals81(), 0},
    {"Windows81EqualityTestNotRun", Nt(6, 3, kWorkstation, kAmd64).EqualityTestsNotRun(), 0},
    // 6.2 and 6.1 by Is64BitOS.
    {"Windows8Workstation64", Nt(6, 2, kWorkstation, kAmd64), 50035},
    {"Windows8Workstation32", Nt(6, 2, kWorkstation, kX86), 50034},
    {"Server2012x64", Nt(6, 2, kServer, kAmd64), 50037},
    {"Server2012", Nt(6, 2, kServer, kX86), 50036},
    {"Windows8NoProductType64", Nt(6, 2, kNoType, kAmd64), 50037},
    {"Windows8DomainController32", Nt(6, 2, kDomainController, kX86), 50036},
    {"Windows7Workstation64", Nt(6, 1, kWorkstation, kAmd64), 50033},
    {"Windows7Workstation32", Nt(6, 1, kWorkstation, kX86), 50032},
    {"Server2008R2x64", Nt(6, 1, kServer, kAmd64), 50031},
    {"Server2008R2", Nt(6, 1, kServer, kX86), 50030},
    {"Windows7UnknownProductType32", Nt(6, 1, kUnknownType, kX86), 50030},
    {"Windows7Is64BitOSDecidesNotArchitecture", Nt(6, 1, kWorkstation, kX86).Is64BitOS(true), 50033},
    {"Windows7EqualityTestsNotRun", Nt(6, 1, kWorkstation, kAmd64).EqualityTestsNotRun(), 50033},
    // 6.0 by the architecture itself.
    {"VistaAmd64", Nt(6, 0, kWorkstation, kAmd64), 50026},
    {"VistaItanium", Nt(6, 0, kWorkstation, kItanium), 50026},
    {"VistaAlpha64", Nt(6, 0, kWorkstation, kAlpha64), 50026},
    {"VistaIa32OnWin64", Nt(6, 0, kWorkstation, kIa32OnWin64), 50026},
    {"VistaX86", Nt(6, 0, kWorkstation, kX86), 50001},
    {"VistaArm64", Nt(6, 0, kWorkstation, kArm64), 50001},
    {"VistaArchitectureDecidesNotIs64BitOS", Nt(6, 0, kWorkstation, kX86).Is64BitOS(true), 50001},
    {"Server2008x64", Nt(6, 0, kServer, kAmd64), 50029},
    {"Server2008", Nt(6, 0, kServer, kX86), 50002},
    {"Vista64NoProductType", Nt(6, 0, kNoType, kAmd64), 50029},
    {"Server2008x64ArchitectureDecides", Nt(6, 0, kServer, kAmd64).Is64BitOS(false), 50029},
    // 5.2 servers: Itanium.
    {"Server2003ItaniumDataCenter", Nt(5, 2, kServer, kItanium, kDataCenter), 50003},
    {"Server2003ItaniumEnterprise", Nt(5, 2, kServer, kItanium, kEnterprise), 50004},
    {"Server2003ItaniumDataCenterBeforeEnterprise", Nt(5, 2, kServer, kItanium, kDataCenter | kEnterprise), 50003},
    {"Server2003ItaniumNoEditionR2", Nt(5, 2, kServer, kItanium).ServerR2(), 50012},
    {"Server2003ItaniumNoEdition", Nt(5, 2, kServer, kItanium), 50014},
    {"Server2003ItaniumBladeIsNoEdition", Nt(5, 2, kServer, kItanium, kBlade), 50014},
    // AMD64.
    {"Server2003Amd64DataCenter", Nt(5, 2, kServer, kAmd64, kDataCenter), 50005},
    {"Server2003Amd64Enterprise", Nt(5, 2, kDomainController, kAmd64, kEnterprise), 50006},
    {"Server2003Amd64Standard", Nt(5, 2, kServer, kAmd64, kTerminal), 50007},
    {"Server2003Amd64BladeIsStandard", Nt(5, 2, kServer, kAmd64, kBlade), 50007},
    {"Server2003Amd64R2IsStandard", Nt(5, 2, kServer, kAmd64).ServerR2(), 50007},
    // Any other architecture.
    {"Server2003X86DataCenter", Nt(5, 2, kServer, kX86, kDataCenter | kBlade), 50008},
    {"Server2003X86Enterprise", Nt(5, 2, kServer, kX86, kEnterprise | kBlade), 50009},
    {"Server2003X86Web", Nt(5, 2, kServer, kX86, kBlade), 50010},
    {"Server2003X86Standard", Nt(5, 2, kServer, kX86), 50011},
    {"Server2003R2WithoutSuiteBitsIsStandard", Nt(5, 2, kServer, kX86).ServerR2(), 50011},
    {"Server2003DomainController", Nt(5, 2, kDomainController, kX86), 50011},
    {"Server2003Ia32OnWin64", Nt(5, 2, kServer, kIa32OnWin64, kEnterprise), 50009},
    // 5.2 otherwise.
    {"XPProfessionalX64", Nt(5, 2, kWorkstation, kAmd64), 50013},
    {"XPProfessionalX64UnderR2Metric", Nt(5, 2, kWorkstation, kAmd64).ServerR2(), 50012},
    {"Windows52WorkstationX86", Nt(5, 2, kWorkstation, kX86), 50014},
    {"Windows52WorkstationItanium", Nt(5, 2, kWorkstation, kItanium), 50014},
    {"Windows52NoProductTypeR2", Nt(5, 2, kNoType, kAmd64).ServerR2(), 50012},
    {"Windows52NoProductType", Nt(5, 2, kNoType, kAmd64), 50014},
    {"Windows52UnknownProductType", Nt(5, 2, kUnknownType, kAmd64, kDataCenter), 50014},
    // 5.1.
    {"XPOnAmd64", Nt(5, 1, kWorkstation, kAmd64), 50013},
    {"XPOnAmd64HomeSuite", Nt(5, 1, kWorkstation, kAmd64, kPersonal), 50013},
    {"XPHome", Nt(5, 1, kWorkstation, kX86, kPersonal), 50015},
    {"XPProfessional", Nt(5, 1, kWorkstation, kX86), 50016},
    {"XPItanium", Nt(5, 1, kWorkstation, kItanium), 50016},
    {"XPServerOnAmd64WithPersonalSuite", Nt(5, 1, kServer, kAmd64, kPersonal), 50015},
    {"XPNoProductType", Nt(5, 1, kNoType, kX86), 50016},
    // 5.0.
    {"Windows2000Professional", Nt(5, 0, kWorkstation, kX86, kDataCenter), 50019},
    {"Windows2000DataCenter", Nt(5, 0, kServer, kX86, kDataCenter), 50017},
    {"Windows2000DataCenterBeforeEnterprise", Nt(5, 0, kDomainController, kX86, kDataCenter | kEnterprise), 50017},
    {"Windows2000AdvancedServer", Nt(5, 0, kServer, kX86, kEnterprise), 50018},
    {"Windows2000Server", Nt(5, 0, kServer, kX86, kBlade), 50028},
    {"Windows2000NoProductType", Nt(5, 0, kNoType, kX86), 0},
    {"Windows2000UnknownProductType", Nt(5, 0, kUnknownType, kX86, kEnterprise), 0},
    // 4.0.
    {"NTServerEnterprise", Nt(4, 0, kServer, kX86, kEnterprise), 50021},
    {"NTServerStandard", Nt(4, 0, kServer, kX86, kDataCenter), 50022},
    {"NTDomainController", Nt(4, 0, kDomainController, kX86), 50022},
    {"NTWorkstation", Nt(4, 0, kWorkstation, kX86, kEnterprise), 50020},
    {"NTNoProductType", Nt(4, 0, kNoType, kX86), 50020},
    {"NTUnknownProductType", Nt(4, 0, kUnknownType, kX86, kEnterprise), 50020},
    // 3.51 always; everything else nothing.
    {"NT351", Nt(3, 51, kServer, kX86, kEnterprise), 50027},
    {"NT351NoProductType", Nt(3, 51, kNoType, kX86), 50027},
    {"NT350", Nt(3, 50, kWorkstation, kX86), 0},
    {"NT310", Nt(3, 10, kWorkstation, kX86), 0},
    {"NT41", Nt(4, 1, kWorkstation, kX86), 0},
    {"Windows53", Nt(5, 3, kWorkstation, kAmd64), 0},
    {"Windows64", Nt(6, 4, kWorkstation, kAmd64), 0},
    {"Windows70", Nt(7, 0, kWorkstation, kAmd64), 0},
    {"Windows11Major", Nt(11, 0, kWorkstation, kAmd64), 0},
};

// Every row runs even after a failure, SCOPED_TRACE naming it, so one run shows all rows that
// disagree.
TEST(OSNameIdOf, DecidesEveryRowOfTheTable) {
  for (const NameIdCase& c : kNameIdCases) {
    SCOPED_TRACE(c.name);
    // Only the OSFacts inside the Facts wrapper reaches the function.
    EXPECT_EQ(torvane::OSNameIdOf(c.facts.facts), c.id);
  }
}

// Only the platform, the version and the product type are set; every other field is zero.
OSVERSIONINFOEXW NtRecord(DWORD major, DWORD minor, BYTE productType) {
  OSVERSIONINFOEXW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  info.dwPlatformId = VER_PLATFORM_WIN32_NT;
  info.dwMajorVersion = major;
  info.dwMinorVersion = minor;
  info.wProductType = productType;
  return info;
}

// All five product types, including none and an unknown one, so the tests show which releases
// ignore the type.
constexpr BYTE kProductTypes[] = {kNoType, kWorkstation, kDomainController, kServer, kUnknownType};

// WindowsReleaseOf on 5.x: only minor 2 consults the product type and the R2 metric.
TEST(WindowsReleaseOf, Windows5ByMinorProductTypeAndR2) {
  // 5.2 is XP x64 on a workstation and Server 2003 on a server or under the R2 metric.
  struct Case {
    BYTE productType;
    int release;            // without the R2 metric; with it, always 3
  };
  // A domain controller counts as a server here, and no or unknown type as a workstation: type 2
  // without R2 gives 3, type 7 gives 2.
  const Case cases52[] = {
      {kNoType, 2}, {kWorkstation, 2}, {kDomainController, 3}, {kServer, 3}, {kUnknownType, 2},
  };
  for (const Case& c : cases52) {
    for (const bool serverR2 : {false, true}) {
      SCOPED_TRACE(testing::Message() << "5.2 type " << int{c.productType} << (serverR2 ? " R2" : ""));
      EXPECT_EQ(torvane::WindowsReleaseOf(NtRecord(5, 2, c.productType), serverR2), serverR2 ? 3 : c.release);
    }
  }
  // The other minors do not look at the product type or the metric.
  const struct {
    DWORD minor;
    int release;
  } others[] = {{0, 1}, {1, 2}, {3, 0}, {4, 0}};
  for (const auto& other : others) {
    // Every product type, with and without R2, must give the same release: 5 × 2 runs per minor.
    for (const BYTE productType : kProductTypes) {
      for (const bool serverR2 : {false, true}) {
        SCOPED_TRACE(testing::Message() << "5." << other.minor << " type " << int{productType} << (serverR2 ? " R2" : ""));
        EXPECT_EQ(torvane::WindowsReleaseOf(NtRecord(5, other.minor, productType), serverR2), other.release);
      }
    }
  }
}

// For 6.x and 10.x only the minor matters; the other majors listed give no release, whatever the
// product type.
TEST(WindowsReleaseOf, Windows6And10ByMinorOtherMajorsNotAtAll) {
  struct Case {
    DWORD major, minor;
    std::optional<int> release;  // nothing: no release, the query fails
  };
  // 6.x maps minors 0 to 3 onto 4 to 7 and later minors to 0; any 10.x gives 8; majors 3, 4, 7, 11
  // and 0 give no value.
  const Case cases[] = {
      {6, 0, 4},  {6, 1, 5},   {6, 2, 6},  {6, 3, 7},  {6, 4, 0},  {6, 10, 0},
      {10, 0, 8}, {10, 5, 8},  {3, 51, std::nullopt}, {4, 0, std::nullopt}, {4, 90, std::nullopt},
      {7, 0, std::nullopt}, {11, 0, std::nullopt}, {0, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    for (const BYTE productType : kProductTypes) {
      SCOPED_TRACE(testing::Message() << c.major << "." << c.minor << " type " << int{productType});
      // Called with serverR2 true for every case; the expected releases take no R2 into account.
      const std::optional<WindowsRelease> release = torvane::WindowsReleaseOf(NtRecord(c.major, c.minor, productType), true);
      // ASSERT ends the test when presence differs, before a missing value could be dereferenced.
      ASSERT_EQ(release.has_value(), c.release.has_value());
      if (release) {
        EXPECT_EQ(static_cast<int>(*release), *c.release);
      }
    }
  }
}

// ReleaseVersionOf gives the major.minor that a release test compares with, choosing by Is64BitOS
// where a release has two.
TEST(ReleaseVersionOf, GivesTheVersionThatAReleaseTestComparesWith) {
  struct Case {
    int release;
    bool is64BitOS;
    DWORD major, minor;
  };
  // Release 2 is 5.1 on 32-bit but 5.2 on 64-bit, release 3 is 5.2 either way, and 0, 9, -1,
  // INT_MIN and INT_MAX, outside 1 to 8, all give 10.0.
  const Case cases[] = {
      {1, false, 5, 0},  {2, false, 5, 1},  {2, true, 5, 2},   {3, false, 5, 2},  {3, true, 5, 2},
      {4, true, 6, 0},   {5, false, 6, 1},  {6, true, 6, 2},   {7, false, 6, 3},  {8, true, 10, 0},
      {0, false, 10, 0}, {9, true, 10, 0},  {-1, false, 10, 0}, {INT_MIN, true, 10, 0}, {INT_MAX, false, 10, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "release " << c.release << (c.is64BitOS ? " on 64-bit" : " on 32-bit"));
    // The cast lets values outside 1 to 8 reach ReleaseVersionOf as well.
    const torvane::ReleaseVersion version = torvane::ReleaseVersionOf(static_cast<WindowsRelease>(c.release), c.is64BitOS);
    EXPECT_EQ(version.dwMajorVersion, c.major);
    EXPECT_EQ(version.dwMinorVersion, c.minor);
  }
}

}  // namespace
