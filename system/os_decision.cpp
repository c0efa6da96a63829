/*
 * Turns facts already gathered about a Windows system into an OS name id, a release value, and the
 * major.minor that a release test compares with. It makes no system calls; every function here
 * reads only its arguments. OSNameIdOf first splits on the platform id. It then tries the Windows
 * 10 and 8.1 equality outcomes before the major.minor rows, and hands the 9x family and 5.2 to the
 * helpers in the anonymous namespace. WindowsReleaseOf maps a version record to a WindowsRelease;
 * ReleaseVersionOf goes the other way and builds the numbers the release tests compare against.
 */
#include "system/os_decision_internal.h"

#include "system/os_name_ids_internal.h"

namespace torvane {
namespace {

// True when any bit of wSuite is set, so a wSuite with several bits matches on any one of them.
bool HasSuite(const OSVERSIONINFOEXW& versionInfo, WORD wSuite) { return (versionInfo.wSuiteMask & wSuite) != 0; }

// 9x family: only the three releases it had.
DWORD Windows9xNameIdOf(const OSVERSIONINFOEXW& versionInfo) {
  // Only major 4 belongs to this family: minor 10 at major 4 gives OSName98, while minor 10 at
  // major 5 gives 0.
  if (versionInfo.dwMajorVersion != 4) return OSNameNotRecognised;
  switch (versionInfo.dwMinorVersion) {
    case 0: return OSName95;
    case 10: return OSName98;
    case 90: return OSNameMillennium;
    default: return OSNameNotRecognised;
  }
}

// 5.2: the Server 2003 editions by architecture and suite, then R2, XP x64 and the plain name.
DWORD Windows52NameIdOf(const OSFacts& facts, bool bWorkstation, bool bServer) {
  const OSVERSIONINFOEXW& versionInfo = facts.versionInfo;
  const WORD wArchitecture = facts.wProcessorArchitecture;
  if (bServer) {
    if (wArchitecture == PROCESSOR_ARCHITECTURE_IA64) {
      if (HasSuite(versionInfo, VER_SUITE_DATACENTER)) return OSName2003DataCenterItanium;
      if (HasSuite(versionInfo, VER_SUITE_ENTERPRISE)) return OSName2003EnterpriseItanium;
      // An Itanium server without either edition bit is told apart below, like a workstation.
    } else if (wArchitecture == PROCESSOR_ARCHITECTURE_AMD64) {
      if (HasSuite(versionInfo, VER_SUITE_DATACENTER)) return OSName2003DataCenterAmd64;
      if (HasSuite(versionInfo, VER_SUITE_ENTERPRISE)) return OSName2003EnterpriseAmd64;
      // An AMD64 server with neither edition bit is named Standard; the blade bit is not looked at
      // for AMD64.
      return OSName2003StandardAmd64;
    } else {
      // Every other architecture lands here, including 0, which GatherOSFacts leaves when
      // GetNativeSystemInfo is missing.
      if (HasSuite(versionInfo, VER_SUITE_DATACENTER)) return OSName2003DataCenter;
      if (HasSuite(versionInfo, VER_SUITE_ENTERPRISE)) return OSName2003Enterprise;
      if (HasSuite(versionInfo, VER_SUITE_BLADE)) return OSName2003Web;
      // So Server 2003 R2 without edition bits is named Standard: the R2 test below is not reached.
      return OSName2003Standard;
    }
  }
  // Workstations, records that are neither workstation nor server, and Itanium servers without
  // edition bits get here; the R2 metric is tested before the XP x64 case.
  if (facts.bServerR2) return OSNameServer2003R2;
  // A 5.2 workstation on AMD64 is XP Professional x64; on any other architecture it falls to the
  // plain Server 2003 name.
  if (bWorkstation && wArchitecture == PROCESSOR_ARCHITECTURE_AMD64) return OSNameXPProfessional64;
  return OSNameServer2003;
}

}  // namespace

// Exactly these four values count as 64-bit; every other value, including 0, gives false.
bool IsArchitecture64Bit(WORD wProcessorArchitecture) {
  return wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64 || wProcessorArchitecture == PROCESSOR_ARCHITECTURE_ALPHA64 ||
         wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
         wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA32_ON_WIN64;
}

DWORD OSNameIdOf(const OSFacts& facts) {
  const OSVERSIONINFOEXW& versionInfo = facts.versionInfo;
  // A 9x record is decided by major.minor alone, before the Kernel32 check and the product type.
  if (versionInfo.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) return Windows9xNameIdOf(versionInfo);
  if (versionInfo.dwPlatformId != VER_PLATFORM_WIN32_NT) return OSNameNotRecognised;
  // An NT record is left unnamed when the Kernel32 handle was not found, whatever its version
  // says.
  if (!facts.bKernel32Found) return OSNameNotRecognised;

  const bool bWorkstation = versionInfo.wProductType == VER_NT_WORKSTATION;
  // A product type that is neither, such as the zero left in a basic record, makes both flags
  // false.
  const bool bServer = versionInfo.wProductType == VER_NT_SERVER || versionInfo.wProductType == VER_NT_DOMAIN_CONTROLLER;
  const bool b64Bit = facts.b64BitOS;
  const bool bArchitecture64Bit = IsArchitecture64Bit(facts.wProcessorArchitecture);

  // 10.0 and 6.3 by the system's own comparison, never by the record's numbers; a 32-bit system
  // that is not a workstation goes on to the rows below.
  if (facts.windows10.bRan && facts.windows10.bEqual) {
    // Example: a 64-bit workstation that tests equal to Windows 10 gives OSName10x64 (50042)
    // whatever its record says.
    if (bWorkstation) return b64Bit ? OSName10x64 : OSName10;
    // A 32-bit server at 10.0 passes this test and then matches no row below, so it ends in 0.
    if (b64Bit) return OSNameServer10x64;
  }
  if (facts.windows81.bRan && facts.windows81.bEqual) {
    if (bWorkstation) return b64Bit ? OSName81x64 : OSName81;
    if (b64Bit) return OSNameServer2012R2x64;
  }

  // Majors 10 and minor 3 of 6 have no row below, so a system that reaches them ends at the final
  // return of 0.
  const DWORD dwMajor = versionInfo.dwMajorVersion;
  const DWORD dwMinor = versionInfo.dwMinorVersion;
  if (dwMajor == 6 && dwMinor == 2) {
    if (bWorkstation) return b64Bit ? OSName8x64 : OSName8;
    // Any product type other than workstation, including an unknown one, gets a server name at
    // 6.2, and likewise at 6.1 below.
    return b64Bit ? OSNameServer2012x64 : OSNameServer2012;
  }
  if (dwMajor == 6 && dwMinor == 1) {
    if (bWorkstation) return b64Bit ? OSName7x64 : OSName7;
    return b64Bit ? OSNameServer2008R2x64 : OSNameServer2008R2;
  }
  if (dwMajor == 6 && dwMinor == 0) {
    // Example: a 6.0 workstation whose architecture is AMD64 gives OSNameVista64 (50026), with no
    // regard to b64BitOS.
    if (bWorkstation) return bArchitecture64Bit ? OSNameVista64 : OSNameVista;
    return bArchitecture64Bit ? OSNameServer2008x64 : OSNameServer2008;
  }
  if (dwMajor == 5 && dwMinor == 2) return Windows52NameIdOf(facts, bWorkstation, bServer);
  if (dwMajor == 5 && dwMinor == 1) {
    if (bWorkstation && facts.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64) return OSNameXPProfessional64;
    // At 5.1 every product type other than an AMD64 workstation, servers included, is named Home
    // or Professional by the personal suite bit alone.
    return HasSuite(versionInfo, VER_SUITE_PERSONAL) ? OSNameXPHome : OSNameXPProfessional;
  }
  if (dwMajor == 5 && dwMinor == 0) {
    if (bWorkstation) return OSName2000Professional;
    // At 5.0 a product type that is neither workstation nor server gets no name.
    if (!bServer) return OSNameNotRecognised;
    if (HasSuite(versionInfo, VER_SUITE_DATACENTER)) return OSName2000DataCenter;
    if (HasSuite(versionInfo, VER_SUITE_ENTERPRISE)) return OSName2000AdvancedServer;
    return OSName2000Server;
  }
  if (dwMajor == 4 && dwMinor == 0) {
    // At 4.0 every non-server product type, an unknown one included, is named NT Workstation.
    if (!bServer) return OSNameNTWorkstation;
    return HasSuite(versionInfo, VER_SUITE_ENTERPRISE) ? OSNameNTServerEnterprise : OSNameNTServerStandard;
  }
  if (dwMajor == 3 && dwMinor == 51) return OSNameNT351;
  return OSNameNotRecognised;
}

// Only majors 5, 6 and 10 give a value; the product type and bServerR2 matter only at 5.2.
std::optional<WindowsRelease> WindowsReleaseOf(const OSVERSIONINFOEXW& versionInfo, bool bServerR2) {
  const DWORD dwMinor = versionInfo.dwMinorVersion;
  switch (versionInfo.dwMajorVersion) {
    case 5: {
      if (dwMinor == 0) return WindowsRelease2000;
      if (dwMinor == 1) return WindowsReleaseXP;
      // An unknown minor of a known major gives WindowsReleaseUnknown, which is distinct from the
      // empty result for an unknown major.
      if (dwMinor != 2) return WindowsReleaseUnknown;
      const bool bServer =
          versionInfo.wProductType == VER_NT_SERVER || versionInfo.wProductType == VER_NT_DOMAIN_CONTROLLER;
      // 5.2 is also XP Professional x64, a workstation.
      return bServer || bServerR2 ? WindowsReleaseServer2003 : WindowsReleaseXP;
    }
    case 6:
      switch (dwMinor) {
        case 0: return WindowsReleaseVista;
        case 1: return WindowsRelease7;
        case 2: return WindowsRelease8;
        case 3: return WindowsRelease81;
        default: return WindowsReleaseUnknown;
      }
    case 10:
      // Every minor of major 10 is Windows 10.
      return WindowsRelease10;
    default:
      return std::nullopt;
  }
}

// This is the reverse of WindowsReleaseOf, except for XP: release 2 with b64BitOS gives 5.2, the
// same numbers as Server 2003.
ReleaseVersion ReleaseVersionOf(WindowsRelease eRelease, bool b64BitOS) {
  switch (eRelease) {
    case WindowsRelease2000: return {5, 0};
    // XP Professional x64 is 5.2.
    case WindowsReleaseXP: return b64BitOS ? ReleaseVersion{5, 2} : ReleaseVersion{5, 1};
    case WindowsReleaseServer2003: return {5, 2};
    case WindowsReleaseVista: return {6, 0};
    case WindowsRelease7: return {6, 1};
    case WindowsRelease8: return {6, 2};
    case WindowsRelease81: return {6, 3};
    default: return {10, 0};  // Windows 10, and every value outside the enumeration
  }
}

}  // namespace torvane
