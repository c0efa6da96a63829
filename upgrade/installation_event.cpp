/*
 * Manages the named event that marks an installation in progress. The event's name is formed from
 * a base name and the Windows family, with a "Global\" prefix on NT other than 3.x and 4.0, and
 * then passed through the product library's mapping. On NT the event is created with a descriptor
 * that grants everyone the requested access. Every security function is looked up in Advapi32.dll
 * through the call table g_pCalls, which all operations share and only ReplaceEventSystemCalls
 * swaps. CreateInstallationEvent fills four slots that CloseInstallationEvent must later receive
 * unchanged so it can release them, while IsInstallationInProgress only tries to open the event
 * under the same formed name.
 */
#include "upgrade/installation_event.h"

#include "base/bounded_string.h"
#include "base/unique_resource.h"
#include "upgrade/installation_event_internal.h"
#include "upgrade/product_libraries.h"

#include <aclapi.h>

#include <cstdlib>
#include <cwchar>
#include <utility>

namespace {

constexpr const WCHAR* SecurityLibraryName = L"Advapi32.dll";

// Wrappers with the table's plain function-pointer type around malloc and free, so the allocation
// of the attributes can be replaced like the system calls.
void* AllocateFromHeap(std::size_t cb) { return std::malloc(cb); }
void ReleaseToHeap(void* p) { std::free(p); }

// The default table of real Windows functions; ReplaceEventSystemCalls falls back to it when given
// null.
const EventSystemCalls kSystemCalls = {&::GetModuleHandleW, &::LoadLibraryW, &::GetProcAddress, &::LocalAlloc,
                                       &::LocalFree,        &AllocateFromHeap, &ReleaseToHeap};
// Every lookup, allocation and release below reads this pointer at the time of the call, so a
// replaced table takes effect for calls made after the swap.
const EventSystemCalls* g_pCalls = &kSystemCalls;

// The security library, stored by every build of the security attributes and never released;
// FreeEventSecurityObjects frees through the handle stored last.
HMODULE g_hSecurityLibrary = nullptr;

// Typed look-up through the current call table (see base/system_function.h for the cast).
template <typename Function>
Function* FindSecurityFunction(HMODULE hModule, const char* pszName) {
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(g_pCalls->getProcAddress(hModule, pszName)));
}

// Releases one security object unless the build succeeds and hands it to its slot. Declared in
// the order of allocation, the guards release in the reverse order, which is the order a failed
// build must follow: descriptor, access list, SID. The failing call's last error survives.
template <typename Release>
class ReleaseUnlessKept {
 public:
  explicit ReleaseUnlessKept(Release release) noexcept : release_(release) {}
  ReleaseUnlessKept(const ReleaseUnlessKept&) = delete;
  ReleaseUnlessKept& operator=(const ReleaseUnlessKept&) = delete;
  ~ReleaseUnlessKept() {
    if (kept_) return;
    const DWORD dwError = ::GetLastError();
    release_();
    ::SetLastError(dwError);
  }
  void Keep() noexcept { kept_ = true; }

 private:
  Release release_;
  bool kept_ = false;
};

// Each caller reads the version afresh; nothing is cached between calls.
OSVERSIONINFOW ReadWindowsVersion() {
  OSVERSIONINFOW info{};
  info.dwOSVersionInfoSize = sizeof(info);
  ::GetVersionExW(&info);  // a failure leaves zeros: not NT, family 1000
  return info;
}

}  // namespace

bool IsWindowsNT() { return ReadWindowsVersion().dwPlatformId == VER_PLATFORM_WIN32_NT; }

DWORD GetWindowsFamilyCode() {
  const OSVERSIONINFOW info = ReadWindowsVersion();
  return WindowsFamilyCodeOf(info.dwPlatformId, info.dwMajorVersion, info.dwMinorVersion);
}

// Worked cases: NT 5.1 gives 1006, NT 5.0 or 5.2 gives 1005, NT 6.x and later fall through to
// 1000, and so does any non-NT platform.
DWORD WindowsFamilyCodeOf(DWORD dwPlatformId, DWORD dwMajorVersion, DWORD dwMinorVersion) {
  if (dwPlatformId != VER_PLATFORM_WIN32_NT) return WindowsFamilyOther;
  if (dwMajorVersion == 3 || dwMajorVersion == 4) return WindowsFamilyNT4;
  if (dwMajorVersion == 5) return dwMinorVersion == 1 ? WindowsFamilyXP : WindowsFamily2000;
  return WindowsFamilyOther;
}

// Only 1004 is excluded, so a later NT that reports 1000 still gets the global namespace, while
// non-NT systems get the bare name.
bool UsesGlobalNamespace(bool bWindowsNT, DWORD dwFamilyCode) {
  return bWindowsNT && dwFamilyCode != WindowsFamilyNT4;
}

// The buffer is zeroed first, so every failure, including a null base name, leaves it all zeros.
bool FormFullEventName(LPCWSTR pszBaseName, bool bGlobal, WCHAR (&szFullName)[EventNameCapacity]) {
  std::wmemset(szFullName, L'\0', EventNameCapacity);
  if (pszBaseName == nullptr) return false;
  const HRESULT hr = bGlobal ? StringCchPrintfW(szFullName, EventNameCapacity, L"Global\\%s", pszBaseName)
                             : StringCchCopyW(szFullName, EventNameCapacity, pszBaseName);
  // A StringCch function returns a negative HRESULT when the text would be cut. With 512 units and
  // "Global\" taking 7, a global base name of up to 504 units fits, and one of 505 fails here.
  if (hr < 0) {
    std::wmemset(szFullName, L'\0', EventNameCapacity);
    return false;
  }
  return true;
}

// The mapping library reads the local szFullName. szEventName is cleared before the library writes
// into it, so a declined mapping leaves no stale text behind.
bool FormEventName(LPCWSTR pszBaseName, WCHAR (&szEventName)[EventNameCapacity]) {
  WCHAR szFullName[EventNameCapacity];
  std::wmemset(szEventName, L'\0', EventNameCapacity);
  if (!FormFullEventName(pszBaseName, UsesGlobalNamespace(IsWindowsNT(), GetWindowsFamilyCode()), szFullName)) {
    return false;
  }
  // The library receives the full name and the output buffer's capacity; TakeMappedEventName then
  // judges both its BOOL answer and whatever it wrote.
  return TakeMappedEventName(MapInstallationEventName(szFullName, szEventName, EventNameCapacity), szFullName,
                             szEventName);
}

bool TakeMappedEventName(BOOL bMapped, LPCWSTR pszFullName, WCHAR (&szEventName)[EventNameCapacity]) {
  // wmemchr scans the whole capacity to confirm that a terminator lies within the 512 units before
  // the mapped text is used as a string.
  if (bMapped && szEventName[0] != L'\0' && std::wmemchr(szEventName, L'\0', EventNameCapacity) != nullptr) {
    return true;
  }
  // Declined, a mapped name without its terminator, or an empty one (an unnamed event that no
  // other process could ever see): the full name is used as it is.
  if (StringCchCopyW(szEventName, EventNameCapacity, pszFullName) >= 0) return true;
  std::wmemset(szEventName, L'\0', EventNameCapacity);
  return false;
}

// The attributes are zeroed before the slot check, so even an early failure leaves them empty. The
// slots are written only after every step has succeeded, so a return of 0 leaves them as the
// caller had them.
int BuildEventSecurityAttributes(SECURITY_ATTRIBUTES* pSecurityAttributes, PSID* ppSid, PACL* ppAcl,
                                 PSECURITY_DESCRIPTOR* ppSecurityDescriptor, DWORD dwAccessMask) {
  if (pSecurityAttributes == nullptr) return 0;
  *pSecurityAttributes = SECURITY_ATTRIBUTES{};
  if (ppSid == nullptr || ppAcl == nullptr || ppSecurityDescriptor == nullptr) return 0;

  // An Advapi32 that is already loaded is reused; LoadLibraryW is tried only when GetModuleHandleW
  // finds none.
  HMODULE hLibrary = g_pCalls->getModuleHandle(SecurityLibraryName);
  if (hLibrary == nullptr) hLibrary = g_pCalls->loadLibrary(SecurityLibraryName);
  if (hLibrary == nullptr) return 0;
  // Only a handle that was found is stored: events built earlier are freed through it.
  g_hSecurityLibrary = hLibrary;

  // All five functions are resolved before anything is allocated, so a missing export fails with
  // nothing to release.
  auto* allocateAndInitializeSid =
      FindSecurityFunction<decltype(::AllocateAndInitializeSid)>(hLibrary, "AllocateAndInitializeSid");
  if (allocateAndInitializeSid == nullptr) return 0;
  auto* setEntriesInAcl = FindSecurityFunction<decltype(::SetEntriesInAclW)>(hLibrary, "SetEntriesInAclW");
  if (setEntriesInAcl == nullptr) return 0;
  auto* initializeSecurityDescriptor =
      FindSecurityFunction<decltype(::InitializeSecurityDescriptor)>(hLibrary, "InitializeSecurityDescriptor");
  if (initializeSecurityDescriptor == nullptr) return 0;
  auto* setSecurityDescriptorDacl =
      FindSecurityFunction<decltype(::SetSecurityDescriptorDacl)>(hLibrary, "SetSecurityDescriptorDacl");
  if (setSecurityDescriptorDacl == nullptr) return 0;
  auto* freeSid = FindSecurityFunction<decltype(::FreeSid)>(hLibrary, "FreeSid");
  if (freeSid == nullptr) return 0;

  SID_IDENTIFIER_AUTHORITY worldAuthority = SECURITY_WORLD_SID_AUTHORITY;
  PSID pSid = nullptr;
  // The Everyone SID, with a single sub-authority, SECURITY_WORLD_RID.
  if (!allocateAndInitializeSid(&worldAuthority, 1, SECURITY_WORLD_RID, 0, 0, 0, 0, 0, 0, 0, &pSid)) return 0;
  // Each guard is declared right after its object exists, so any later return of 0 releases only
  // objects that were actually made.
  ReleaseUnlessKept releaseSid([&] { freeSid(pSid); });

  // One entry: everyone gets `dwAccessMask`, so a process of any user or session can open the event.
  EXPLICIT_ACCESS_W access{};
  access.grfAccessPermissions = dwAccessMask;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.pMultipleTrustee = nullptr;
  access.Trustee.MultipleTrusteeOperation = NO_MULTIPLE_TRUSTEE;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.TrusteeType = TRUSTEE_IS_WELL_KNOWN_GROUP;
  // With TRUSTEE_IS_SID, the name field carries the SID pointer itself, hence the cast.
  access.Trustee.ptstrName = static_cast<LPWSTR>(pSid);
  PACL pAcl = nullptr;
  // With no old ACL passed (null), SetEntriesInAclW builds a new ACL in LocalAlloc memory, which
  // is why it is released with localFree.
  if (setEntriesInAcl(1, &access, nullptr, &pAcl) != ERROR_SUCCESS) return 0;
  ReleaseUnlessKept releaseAcl([&] { g_pCalls->localFree(pAcl); });

  // LPTR gives zero-filled fixed memory of the minimum size that an absolute descriptor needs.
  PSECURITY_DESCRIPTOR pSecurityDescriptor = g_pCalls->localAlloc(LPTR, SECURITY_DESCRIPTOR_MIN_LENGTH);
  if (pSecurityDescriptor == nullptr) return 0;
  ReleaseUnlessKept releaseSecurityDescriptor([&] { g_pCalls->localFree(pSecurityDescriptor); });
  if (!initializeSecurityDescriptor(pSecurityDescriptor, SECURITY_DESCRIPTOR_REVISION)) return 0;
  // The DACL is marked present (TRUE) and not defaulted (FALSE). An absolute descriptor refers to
  // pAcl rather than copying it, so the ACL must live as long as the descriptor.
  if (!setSecurityDescriptorDacl(pSecurityDescriptor, TRUE, pAcl, FALSE)) return 0;

  pSecurityAttributes->nLength = sizeof(SECURITY_ATTRIBUTES);
  pSecurityAttributes->lpSecurityDescriptor = pSecurityDescriptor;
  pSecurityAttributes->bInheritHandle = FALSE;
  *ppSid = pSid;
  *ppAcl = pAcl;
  *ppSecurityDescriptor = pSecurityDescriptor;
  // Keep is called only once the slots hold the objects, which hands their ownership to the
  // caller.
  releaseSecurityDescriptor.Keep();
  releaseAcl.Keep();
  releaseSid.Keep();
  return 1;
}

// Frees through the handle stored by the last build, so if no build has stored one yet, it frees
// nothing and returns 0. FreeSid is needed because the SID came from AllocateAndInitializeSid.
int FreeEventSecurityObjects(SECURITY_ATTRIBUTES* pSecurityAttributes, PSID pSid, PACL pAcl,
                             PSECURITY_DESCRIPTOR pSecurityDescriptor) {
  if (pSecurityAttributes == nullptr || g_hSecurityLibrary == nullptr) return 0;
  auto* freeSid = FindSecurityFunction<decltype(::FreeSid)>(g_hSecurityLibrary, "FreeSid");
  if (freeSid == nullptr) return 0;
  if (pSid != nullptr) freeSid(pSid);
  if (pAcl != nullptr) g_pCalls->localFree(pAcl);
  if (pSecurityDescriptor != nullptr) g_pCalls->localFree(pSecurityDescriptor);
  return 1;
}

const EventSystemCalls* ReplaceEventSystemCalls(const EventSystemCalls* pCalls) {
  // std::exchange returns the previous table, and passing that table back later restores it.
  return std::exchange(g_pCalls, pCalls != nullptr ? pCalls : &kSystemCalls);
}

// The slots are emptied right after the argument check, and every later failure path leaves them
// null again.
HANDLE CreateInstallationEvent(SECURITY_ATTRIBUTES** ppSecurityAttributes, PSID* ppSid, PACL* ppAcl,
                               PSECURITY_DESCRIPTOR* ppSecurityDescriptor, LPCWSTR pszEventName) {
  if (ppSecurityAttributes == nullptr || ppSid == nullptr || ppAcl == nullptr || ppSecurityDescriptor == nullptr ||
      pszEventName == nullptr) {
    return nullptr;
  }
  *ppSecurityAttributes = nullptr;
  *ppSid = nullptr;
  *ppAcl = nullptr;
  *ppSecurityDescriptor = nullptr;

  WCHAR szEventName[EventNameCapacity];
  if (!FormEventName(pszEventName, szEventName)) return nullptr;

  // On non-NT systems no security objects are made, the slots stay null, and CreateEventW receives
  // null attributes.
  const bool bWindowsNT = IsWindowsNT();
  if (bWindowsNT) {
    auto* pSecurityAttributes = static_cast<SECURITY_ATTRIBUTES*>(g_pCalls->allocate(sizeof(SECURITY_ATTRIBUTES)));
    if (pSecurityAttributes == nullptr) return nullptr;
    // A failed build has released its own objects; the attributes are ours to free.
    if (!BuildEventSecurityAttributes(pSecurityAttributes, ppSid, ppAcl, ppSecurityDescriptor, EVENT_ALL_ACCESS)) {
      g_pCalls->release(pSecurityAttributes);
      return nullptr;
    }
    *ppSecurityAttributes = pSecurityAttributes;
  }

  // An existing event of that name is opened by the same call; the last error, left as it is,
  // tells the caller which happened (ERROR_ALREADY_EXISTS).
  HANDLE hEvent = ::CreateEventW(*ppSecurityAttributes, TRUE, FALSE, szEventName);
  if (hEvent != nullptr) return hEvent;

  // The error is saved before the frees, which can change it, and restored afterwards for the
  // caller.
  const DWORD dwError = ::GetLastError();
  if (bWindowsNT) {
    FreeEventSecurityObjects(*ppSecurityAttributes, *ppSid, *ppAcl, *ppSecurityDescriptor);
    *ppSid = nullptr;
    *ppAcl = nullptr;
    *ppSecurityDescriptor = nullptr;
    g_pCalls->release(*ppSecurityAttributes);
    *ppSecurityAttributes = nullptr;
  }
  ::SetLastError(dwError);
  return nullptr;
}

// On NT the security objects are freed only when the attributes slot is not null, since
// FreeEventSecurityObjects frees nothing without it; null objects are skipped.
bool CloseInstallationEvent(SECURITY_ATTRIBUTES** ppSecurityAttributes, PSID* ppSid, PACL* ppAcl,
                            PSECURITY_DESCRIPTOR* ppSecurityDescriptor, HANDLE* phEvent) {
  if (ppSecurityAttributes == nullptr || ppSid == nullptr || ppAcl == nullptr || ppSecurityDescriptor == nullptr ||
      phEvent == nullptr) {
    return false;
  }
  // Outside NT no security objects were made, so only the handle is closed.
  if (IsWindowsNT()) {
    FreeEventSecurityObjects(*ppSecurityAttributes, *ppSid, *ppAcl, *ppSecurityDescriptor);
    *ppSid = nullptr;
    *ppAcl = nullptr;
    *ppSecurityDescriptor = nullptr;
    if (*ppSecurityAttributes != nullptr) {
      g_pCalls->release(*ppSecurityAttributes);
      *ppSecurityAttributes = nullptr;
    }
  }
  if (*phEvent != nullptr) {
    ::CloseHandle(*phEvent);
    *phEvent = nullptr;
  }
  return true;
}

// Opens and never creates: an open that fails for any reason reads as no installation.
bool IsInstallationInProgress(LPCWSTR pszEventName) {
  if (pszEventName == nullptr) return false;
  WCHAR szEventName[EventNameCapacity];
  if (!FormEventName(pszEventName, szEventName)) return false;
  const torvane::unique_handle hEvent(::OpenEventW(EVENT_ALL_ACCESS, FALSE, szEventName));
  return hEvent.is_valid();
}
