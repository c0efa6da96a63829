/*
 * Names the running Windows and converts between OS name ids and their display names.
 * DetectOSNameId collects the version record, native architecture, width, equality outcomes and R2
 * metric into an OSFacts, then passes it to OSNameIdOf. Every failure along the way gives 0. The
 * name table is the only link between ids and strings, and both lookups scan it from the start and
 * stop at the first match.
 */
#include "system/os_name.h"

#include "base/bounded_string.h"
#include "system/os_decision_internal.h"
#include "system/os_name_ids_internal.h"
#include "system/os_version.h"
#include "system/version_platform_internal.h"

#include <cstring>
#include <cwchar>
#include <iterator>

namespace {

// One row of the name table, pairing an id with a static wide string.
struct OSName {
  DWORD dwOSNameId;
  const WCHAR* pszName;
};

// The display names exactly as callers store and compare them (no space before the parenthesis
// of the 64-bit 2003 names; "Advance Server").
constexpr OSName OSNameTable[] = {
    {torvane::OSNameVista, L"Windows Vista"},
    {torvane::OSNameServer2008, L"Windows Server 2008"},
    {torvane::OSName2003DataCenterItanium, L"Windows 2003 Data Center 64 bit Edition(Itanium Based)"},
    {torvane::OSName2003EnterpriseItanium, L"Windows 2003 Enterprise 64 bit Edition(Itanium Based)"},
    {torvane::OSName2003DataCenterAmd64, L"Windows 2003 Data Center 64 bit Edition(AMD Based)"},
    {torvane::OSName2003EnterpriseAmd64, L"Windows 2003 Enterprise 64 bit Edition(AMD Based)"},
    {torvane::OSName2003StandardAmd64, L"Windows 2003 Standard 64 bit Edition(AMD Based)"},
    {torvane::OSName2003DataCenter, L"Windows 2003 Data Center Edition"},
    {torvane::OSName2003Enterprise, L"Windows 2003 Enterprise Edition"},
    {torvane::OSName2003Web, L"Windows 2003 Web Edition"},
    {torvane::OSName2003Standard, L"Windows 2003 Standard Edition"},
    {torvane::OSNameServer2003R2, L"Windows Server 2003 R2"},
    {torvane::OSNameXPProfessional64, L"Windows XP Professional 64 bit"},
    {torvane::OSNameServer2003, L"Windows Server 2003"},
    {torvane::OSNameXPHome, L"Windows XP Home"},
    {torvane::OSNameXPProfessional, L"Windows XP Professional"},
    {torvane::OSName2000DataCenter, L"Windows 2000 Data Center Edition"},
    {torvane::OSName2000AdvancedServer, L"Windows 2000 Advance Server"},
    {torvane::OSName2000Professional, L"Windows 2000 Professional"},
    {torvane::OSNameNTWorkstation, L"Windows NT Workstation"},
    {torvane::OSNameNTServerEnterprise, L"Windows NT Server Enterprise"},
    {torvane::OSNameNTServerStandard, L"Windows NT Server Standard"},
    {torvane::OSName95, L"Windows 95"},
    {torvane::OSName98, L"Windows 98"},
    {torvane::OSNameMillennium, L"Windows Millennium"},
    {torvane::OSNameVista64, L"Windows Vista 64 bit"},
    {torvane::OSNameNT351, L"Windows NT 3.51"},
    {torvane::OSName2000Server, L"Windows 2000 Server"},
    {torvane::OSNameServer2008x64, L"Windows Server 2008 64 bit"},
    {torvane::OSNameServer2008R2, L"Windows Server 2008 R2"},
    {torvane::OSNameServer2008R2x64, L"Windows Server 2008 R2 64 bit"},
    {torvane::OSName7, L"Windows 7"},
    {torvane::OSName7x64, L"Windows 7 64 bit"},
    {torvane::OSName8, L"Windows 8"},
    {torvane::OSName8x64, L"Windows 8 64 bit"},
    {torvane::OSNameServer2012, L"Windows Server 2012"},
    {torvane::OSNameServer2012x64, L"Windows Server 2012 64 bit"},
    {torvane::OSName81, L"Windows 8.1"},
    {torvane::OSName81x64, L"Windows 8.1 64 bit"},
    {torvane::OSNameServer2012R2x64, L"Windows Server 2012 R2 64 bit"},
    {torvane::OSName10, L"Windows 10"},
    {torvane::OSName10x64, L"Windows 10 64 bit"},
    {torvane::OSNameServer10x64, L"Windows 10 Server 64 bit"},
};
// 43 rows, one for each id from 50001 to 50043. The assert catches a row added or dropped, but not
// an id paired with the wrong name.
static_assert(std::size(OSNameTable) == 43);

// Asks the system everything the decision needs. False when the version record cannot be read.
bool GatherOSFacts(torvane::OSFacts* pFacts) {
  // Only an unreadable version record stops the gathering; a fact that cannot be learned keeps its
  // default from OSFacts.
  if (!GetOSVersionInfo(&pFacts->versionInfo)) return false;
  pFacts->b64BitOS = Is64BitOS();
  const HMODULE hKernel32 = torvane::VersionPlatform().getModuleHandle(torvane::Kernel32ModuleName);
  // Only the presence of the handle is recorded; the handle itself is not used again.
  pFacts->bKernel32Found = hKernel32 != nullptr;
  auto* getNativeSystemInfo =
      torvane::FindVersionFunction<torvane::GetNativeSystemInfoFunction>(torvane::Kernel32ModuleName,
                                                                           "GetNativeSystemInfo");
  if (getNativeSystemInfo != nullptr) {
    SYSTEM_INFO systemInfo;
    // Zeroed so that every field has a defined value before the call fills it.
    std::memset(&systemInfo, 0, sizeof(systemInfo));
    getNativeSystemInfo(&systemInfo);
    pFacts->wProcessorArchitecture = systemInfo.wProcessorArchitecture;
  }
  // Each test sets its byte to 0 before it can fail, so bEqual is 0 whenever bRan is false because
  // of a missing function or an error status.
  pFacts->windows10.bRan = IsOSVersionEqual(WindowsRelease10, &pFacts->windows10.bEqual);
  pFacts->windows81.bRan = IsOSVersionEqual(WindowsRelease81, &pFacts->windows81.bEqual);
  // Read on every system, though OSNameIdOf consults it only on the 5.2 path.
  pFacts->bServerR2 = torvane::VersionPlatform().getSystemMetrics(SM_SERVERR2) != 0;
  return true;
}

}  // namespace

DWORD DetectOSNameId() {
  torvane::OSFacts facts;
  if (!GatherOSFacts(&facts)) return torvane::OSNameNotRecognised;
  return torvane::OSNameIdOf(facts);
}

DWORD GetOSNameIdFromName(LPCWSTR pszName) {
  // A null name gives 0, the same answer as an unknown name.
  if (pszName == nullptr) return torvane::OSNameNotRecognised;
  for (const OSName& entry : OSNameTable) {
    // The comparison is whole and case-sensitive, so L"windows 7" gives 0 while L"Windows 7" gives
    // 50032.
    if (std::wcscmp(entry.pszName, pszName) == 0) return entry.dwOSNameId;
  }
  return torvane::OSNameNotRecognised;
}

bool GetOSNameFromId(DWORD dwOSNameId, LPWSTR pszBuffer, std::size_t cchBuffer) {
  if (pszBuffer == nullptr) return false;
  for (const OSName& entry : OSNameTable) {
    // Id 0 has no row, so it falls through to false; a found row succeeds only when StringCchCopyW
    // reports success.
    if (entry.dwOSNameId == dwOSNameId) return SUCCEEDED(StringCchCopyW(pszBuffer, cchBuffer, entry.pszName));
  }
  return false;
}
