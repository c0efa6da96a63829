// The private operations behind the installation event: the Windows family, the event's name
// and its security objects, and the table of system calls they go through (the real ones unless
// a test replaces them).
#pragma once

#include "base/win.h"

#include <cstddef>

// Both name buffers of an installation event hold this many units, terminator included.
inline constexpr DWORD EventNameCapacity = 512;

// Windows families as GetWindowsFamilyCode reports them. Only NT 3.x and 4.0, which have no
// global namespace, change the event's name.
inline constexpr DWORD WindowsFamilyOther = 1000;
inline constexpr DWORD WindowsFamilyNT4 = 1004;
inline constexpr DWORD WindowsFamily2000 = 1005;
inline constexpr DWORD WindowsFamilyXP = 1006;

// True when GetVersionExW reports the NT platform.
bool IsWindowsNT();

// The family of the running Windows from GetVersionExW (see WindowsFamilyCodeOf).
DWORD GetWindowsFamilyCode();

// The family of a Windows with these version facts: 1004 for NT 3.x and 4.0, 1006 for NT 5.1,
// 1005 for other NT 5.x, 1000 for every other NT and every other platform.
DWORD WindowsFamilyCodeOf(DWORD dwPlatformId, DWORD dwMajorVersion, DWORD dwMinorVersion);

// Whether events are named in the global namespace ("Global\<name>") on a Windows of this kind:
// NT systems other than NT 3.x and 4.0.
bool UsesGlobalNamespace(bool bWindowsNT, DWORD dwFamilyCode);

// Writes "Global\<base name>" (`bGlobal`) or the base name itself into the zero-filled
// `szFullName`. False, with the buffer all zeros, when the name does not fit whole: a cut name
// could be another product's event.
bool FormFullEventName(LPCWSTR pszBaseName, bool bGlobal, WCHAR (&szFullName)[EventNameCapacity]);

// The name under which the event of `pszBaseName` is created and opened: the full name for this
// Windows, as the version-information library maps it, or the full name itself when it declines
// or hands back a name not terminated within the buffer. False when the full name does not fit.
bool FormEventName(LPCWSTR pszBaseName, WCHAR (&szEventName)[EventNameCapacity]);

// Takes the version-information library's answer into `szEventName`: the name it wrote there
// stays when it mapped (`bMapped` non-zero) to a name that is not empty and is terminated within
// the buffer; otherwise the full name `pszFullName` replaces whatever it wrote. False, with the
// buffer all zeros, when the full name does not fit.
bool TakeMappedEventName(BOOL bMapped, LPCWSTR pszFullName, WCHAR (&szEventName)[EventNameCapacity]);

// Fills `pSecurityAttributes` with a new absolute security descriptor whose access list grants
// `dwAccessMask` to everyone, and hands its world SID, access list and descriptor to the three
// slots. 1 on success; 0 on failure, with everything it allocated released and the slots
// untouched.
int BuildEventSecurityAttributes(SECURITY_ATTRIBUTES* pSecurityAttributes, PSID* ppSid, PACL* ppAcl,
                                 PSECURITY_DESCRIPTOR* ppSecurityDescriptor, DWORD dwAccessMask);

// Frees the SID (FreeSid), the access list and the descriptor (LocalFree), each when present, in
// that order. 0, freeing nothing, when `pSecurityAttributes` is null or the security library or
// its FreeSid is not available; 1 otherwise. The security attributes are the caller's to free.
int FreeEventSecurityObjects(SECURITY_ATTRIBUTES* pSecurityAttributes, PSID pSid, PACL pAcl,
                             PSECURITY_DESCRIPTOR pSecurityDescriptor);

// The system calls through which the security objects are obtained and released. The security
// functions themselves are found through `getProcAddress`.
struct EventSystemCalls {
  decltype(&::GetModuleHandleW) getModuleHandle;
  decltype(&::LoadLibraryW) loadLibrary;
  decltype(&::GetProcAddress) getProcAddress;
  decltype(&::LocalAlloc) localAlloc;
  decltype(&::LocalFree) localFree;
  void* (*allocate)(std::size_t);  // the C runtime heap: malloc
  void (*release)(void*);          // free
};

// Makes the operations use `pCalls` (null: the real system calls) and returns the table used
// until now. Tests only; not synchronised.
const EventSystemCalls* ReplaceEventSystemCalls(const EventSystemCalls* pCalls);
