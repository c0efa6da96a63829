/*
 * Reads the running Windows version and tests it against releases, looking up ntdll and kernel32
 * functions at run time and falling back when they are absent. GetOSVersionInfo supplies a fresh
 * record to each single-fact query. All release and service-pack tests go through
 * TestRunningVersion, which builds a wanted record from ReleaseVersionOf and asks
 * RtlVerifyVersionInfo to compare it with the system. Is64BitOS and the name decision share one
 * list of 64-bit architectures through IsArchitecture64Bit.
 */
#include "system/os_version.h"

#include "system/os_decision_internal.h"
#include "system/version_platform_internal.h"

#include <cstring>

using torvane::FindVersionFunction;

namespace {

constexpr DWORD ExtendedRecordSize = sizeof(OSVERSIONINFOEXW);
constexpr DWORD BasicRecordSize = sizeof(OSVERSIONINFOW);
// These sizes are stored in the size field, so they must match the layouts GetVersionExW knows:
// 284 for the extended record and 276 for the basic one.
static_assert(ExtendedRecordSize == 284 && BasicRecordSize == 276);

// RtlVerifyVersionInfo's answer when the running system does not match the record.
constexpr LONG StatusRevisionMismatch = static_cast<LONG>(0xC0000059);

// A zeroed record whose size field says `dwSize`.
OSVERSIONINFOEXW EmptyVersionRecord(DWORD dwSize) {
  // Value-initialised, so every field except the size starts at zero, including those a
  // basic-record call never writes.
  OSVERSIONINFOEXW versionInfo{};
  versionInfo.dwOSVersionInfoSize = dwSize;
  return versionInfo;
}

// Selects both which fields of the wanted record are filled and which condition mask is built.
enum class VersionTest { AtLeast, Equal, LessThan, ServicePackAtLeast };

// The one procedure behind the release tests and IsServicePackAtLeast: the running system
// compared with a record of the release's major.minor and/or the service pack.
bool TestRunningVersion(VersionTest test, WindowsRelease eRelease, WORD wServicePackMajor, WORD wServicePackMinor,
                        BYTE* pbResult) {
  // The out byte is cleared only after the null check, so every later failure leaves it at 0.
  if (pbResult == nullptr) return false;
  *pbResult = 0;
  auto* verifyVersionInfo =
      FindVersionFunction<torvane::RtlVerifyVersionInfoFunction>(torvane::NtdllModuleName, "RtlVerifyVersionInfo");
  // Without RtlVerifyVersionInfo the answer is unknown: false, with the byte at 0.
  if (verifyVersionInfo == nullptr) return false;

  OSVERSIONINFOEXW wanted = EmptyVersionRecord(ExtendedRecordSize);
  // The service-pack test leaves major.minor at zero; they are not in its type mask and so are not
  // compared.
  if (test != VersionTest::ServicePackAtLeast) {
    // Only release 2 depends on the system's width.
    const bool b64BitOS = eRelease == WindowsReleaseXP && Is64BitOS();
    const torvane::ReleaseVersion version = torvane::ReleaseVersionOf(eRelease, b64BitOS);
    wanted.dwMajorVersion = version.dwMajorVersion;
    wanted.dwMinorVersion = version.dwMinorVersion;
  }
  // At-least and equal tests leave the service pack at zero, and their masks do not include it.
  if (test == VersionTest::LessThan || test == VersionTest::ServicePackAtLeast) {
    wanted.wServicePackMajor = wServicePackMajor;
    wanted.wServicePackMinor = wServicePackMinor;
  }

  ULONGLONG ullConditionMask = 0;
  DWORD dwTypeMask = 0;
  switch (test) {
    case VersionTest::AtLeast:
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_MAJORVERSION, VER_GREATER_EQUAL);
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_MINORVERSION, VER_GREATER_EQUAL);
      dwTypeMask = VER_MAJORVERSION | VER_MINORVERSION;
      break;
    case VersionTest::Equal:
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_MAJORVERSION, VER_EQUAL);
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_MINORVERSION, VER_EQUAL);
      dwTypeMask = VER_MAJORVERSION | VER_MINORVERSION;
      break;
    case VersionTest::LessThan:
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_MAJORVERSION, VER_LESS);
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_MINORVERSION, VER_LESS);
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_SERVICEPACKMAJOR, VER_LESS);
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_SERVICEPACKMINOR, VER_LESS);
      dwTypeMask = VER_MAJORVERSION | VER_MINORVERSION | VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR;
      break;
    case VersionTest::ServicePackAtLeast:
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_SERVICEPACKMAJOR, VER_GREATER_EQUAL);
      ullConditionMask = ::VerSetConditionMask(ullConditionMask, VER_SERVICEPACKMINOR, VER_GREATER_EQUAL);
      dwTypeMask = VER_SERVICEPACKMAJOR | VER_SERVICEPACKMINOR;
      break;
  }

  const LONG status = verifyVersionInfo(&wanted, dwTypeMask, ullConditionMask);
  // A non-negative status means the system met every condition, so the answer is yes.
  if (status >= 0) {
    *pbResult = 1;
    return true;
  }
  // A revision mismatch is a valid no, returned as true with the byte at 0; any other failing
  // status returns false.
  return status == StatusRevisionMismatch;
}

}  // namespace

bool GetOSVersionInfo(OSVERSIONINFOEXW* pVersionInfo) {
  if (pVersionInfo == nullptr) return false;
  OSVERSIONINFOEXW versionInfo = EmptyVersionRecord(ExtendedRecordSize);
  auto* getVersion = FindVersionFunction<torvane::RtlGetVersionFunction>(torvane::NtdllModuleName, "RtlGetVersion");
  // A negative status from RtlGetVersion counts the same as a missing function.
  const bool bKernelAnswered = getVersion != nullptr && getVersion(&versionInfo) >= 0;
  if (!bKernelAnswered) {
    // GetVersionExW may report a compatibility version; it is the answer only when the kernel
    // cannot be asked. Systems before NT 4.0 SP6 know only the basic record.
    const auto getVersionEx = torvane::VersionPlatform().getVersionEx;
    // Cleared again so that nothing a failed RtlGetVersion call wrote survives into the fallback.
    versionInfo = EmptyVersionRecord(ExtendedRecordSize);
    if (!getVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&versionInfo))) {
      versionInfo = EmptyVersionRecord(BasicRecordSize);
      // A basic-record answer leaves the product type, suite mask and service-pack fields at zero.
      if (!getVersionEx(reinterpret_cast<OSVERSIONINFOW*>(&versionInfo))) return false;
    }
  }
  *pVersionInfo = versionInfo;
  return true;
}

bool Is64BitOS() {
  auto* getNativeSystemInfo =
      FindVersionFunction<torvane::GetNativeSystemInfoFunction>(torvane::Kernel32ModuleName, "GetNativeSystemInfo");
  // A missing GetNativeSystemInfo is taken as a 32-bit system, not as a failure.
  if (getNativeSystemInfo == nullptr) return false;
  SYSTEM_INFO systemInfo;
  std::memset(&systemInfo, 0, sizeof(systemInfo));
  getNativeSystemInfo(&systemInfo);
  return torvane::IsArchitecture64Bit(systemInfo.wProcessorArchitecture);
}

bool IsOSVersionAtLeast(WindowsRelease eRelease, BYTE* pbResult) {
  return TestRunningVersion(VersionTest::AtLeast, eRelease, 0, 0, pbResult);
}

bool IsOSVersionEqual(WindowsRelease eRelease, BYTE* pbResult) {
  return TestRunningVersion(VersionTest::Equal, eRelease, 0, 0, pbResult);
}

bool IsOSVersionLessThan(WindowsRelease eRelease, WORD wServicePackMajor, WORD wServicePackMinor, BYTE* pbResult) {
  return TestRunningVersion(VersionTest::LessThan, eRelease, wServicePackMajor, wServicePackMinor, pbResult);
}

bool IsServicePackAtLeast(WORD wServicePackMajor, WORD wServicePackMinor, BYTE* pbResult) {
  // The release argument is ignored, because the service-pack test fills no major.minor.
  return TestRunningVersion(VersionTest::ServicePackAtLeast, WindowsReleaseUnknown, wServicePackMajor,
                            wServicePackMinor, pbResult);
}

bool IsWindows2000OrLater(BYTE* pbResult) { return IsOSVersionAtLeast(WindowsRelease2000, pbResult); }

bool IsWindowsXPOrLater(BYTE* pbResult) { return IsOSVersionAtLeast(WindowsReleaseXP, pbResult); }

bool IsVistaOrLater() {
  BYTE bResult = 0;
  // A failed test and a no both give false, so callers cannot tell them apart.
  return IsOSVersionAtLeast(WindowsReleaseVista, &bResult) && bResult == 1;
}

bool GetOSPlatform(DWORD* pdwPlatform) {
  if (pdwPlatform == nullptr) return false;
  OSVERSIONINFOEXW versionInfo{};
  if (!GetOSVersionInfo(&versionInfo)) return false;
  // Any platform id other than 9x or NT, such as the Win32s id, is reported as 0 while the call
  // still succeeds.
  const DWORD dwPlatformId = versionInfo.dwPlatformId;
  *pdwPlatform = dwPlatformId == VER_PLATFORM_WIN32_WINDOWS || dwPlatformId == VER_PLATFORM_WIN32_NT ? dwPlatformId : 0;
  return true;
}

bool IsWin9xPlatform(BYTE* pbResult) {
  if (pbResult == nullptr) return false;
  DWORD dwPlatform = 0;
  // A platform of 0 gives 0 here, as it does in IsNTPlatform below.
  if (!GetOSPlatform(&dwPlatform)) return false;
  *pbResult = dwPlatform == VER_PLATFORM_WIN32_WINDOWS ? 1 : 0;
  return true;
}

bool IsNTPlatform(BYTE* pbResult) {
  if (pbResult == nullptr) return false;
  DWORD dwPlatform = 0;
  if (!GetOSPlatform(&dwPlatform)) return false;
  *pbResult = dwPlatform == VER_PLATFORM_WIN32_NT ? 1 : 0;
  return true;
}

bool IsServerOS(BYTE* pbResult) {
  if (pbResult == nullptr) return false;
  OSVERSIONINFOEXW versionInfo{};
  if (!GetOSVersionInfo(&versionInfo)) return false;
  *pbResult = versionInfo.wProductType == VER_NT_SERVER || versionInfo.wProductType == VER_NT_DOMAIN_CONTROLLER ? 1 : 0;
  return true;
}

bool GetServicePackVersion(WORD* pwServicePackMajor, WORD* pwServicePackMinor) {
  if (pwServicePackMajor == nullptr || pwServicePackMinor == nullptr) return false;
  OSVERSIONINFOEXW versionInfo{};
  if (!GetOSVersionInfo(&versionInfo)) return false;
  *pwServicePackMajor = versionInfo.wServicePackMajor;
  *pwServicePackMinor = versionInfo.wServicePackMinor;
  return true;
}

bool GetOSBuildNumber(DWORD* pdwBuildNumber) {
  if (pdwBuildNumber == nullptr) return false;
  OSVERSIONINFOEXW versionInfo{};
  if (!GetOSVersionInfo(&versionInfo)) return false;
  *pdwBuildNumber = versionInfo.dwBuildNumber;
  return true;
}

bool GetOSProductType(DWORD* pdwProductType) {
  if (pdwProductType == nullptr) return false;
  OSVERSIONINFOEXW versionInfo{};
  if (!GetOSVersionInfo(&versionInfo)) return false;
  // Before 6.0 the record's own product type is the answer; a basic record gives 0.
  if (versionInfo.dwMajorVersion < 6) {
    *pdwProductType = versionInfo.wProductType;
    return true;
  }
  // From Vista on the product type is the edition (PRODUCT_*), not the record's workstation or
  // server.
  auto* getProductInfo =
      FindVersionFunction<torvane::GetProductInfoFunction>(torvane::Kernel32ModuleName, "GetProductInfo");
  if (getProductInfo == nullptr) return false;
  DWORD dwProductType = 0;
  // GetProductInfo is given the record's own version and service pack, so the answer describes the
  // running system.
  if (!getProductInfo(versionInfo.dwMajorVersion, versionInfo.dwMinorVersion, versionInfo.wServicePackMajor,
                      versionInfo.wServicePackMinor, &dwProductType)) {
    return false;
  }
  *pdwProductType = dwProductType;
  return true;
}

bool GetWindowsRelease(WindowsRelease* peRelease) {
  if (peRelease == nullptr) return false;
  *peRelease = WindowsReleaseUnknown;
  OSVERSIONINFOEXW versionInfo{};
  if (!GetOSVersionInfo(&versionInfo)) return false;
  // The metric is read on every call, though WindowsReleaseOf uses it only at 5.2.
  const bool bServerR2 = torvane::VersionPlatform().getSystemMetrics(SM_SERVERR2) != 0;
  const std::optional<WindowsRelease> release = torvane::WindowsReleaseOf(versionInfo, bServerR2);
  // An unknown major returns false with the out value already set to 0.
  if (!release) return false;
  *peRelease = *release;
  return true;
}

bool IsPAEEnabled(BYTE* pbResult) {
  // PAE itself is asked with no failure path; the only false is a null out-parameter.
  if (pbResult == nullptr) return false;
  *pbResult = ::IsProcessorFeaturePresent(PF_PAE_ENABLED) ? 1 : 0;
  return true;
}
