// The system functions behind the version queries, reached through one table so that tests can
// take the paths that a running system never offers (a kernel query that fails, a GetVersionExW
// that refuses the extended record, a version comparison that is missing).
#pragma once

#include "base/win.h"

namespace torvane {

// The functions that are looked up at run time. User-mode headers declare neither Rtl function,
// and GetProductInfo only for Vista and later targets: their types are declared here.
using RtlGetVersionFunction = LONG WINAPI(OSVERSIONINFOEXW* pVersionInfo);
using RtlVerifyVersionInfoFunction = LONG WINAPI(OSVERSIONINFOEXW* pVersionInfo, ULONG ulTypeMask,
                                                 ULONGLONG ullConditionMask);
using GetNativeSystemInfoFunction = VOID WINAPI(SYSTEM_INFO* pSystemInfo);
using GetProductInfoFunction = BOOL WINAPI(DWORD dwOSMajorVersion, DWORD dwOSMinorVersion, DWORD dwSpMajorVersion,
                                           DWORD dwSpMinorVersion, DWORD* pdwReturnedProductType);

inline constexpr const WCHAR* NtdllModuleName = L"Ntdll.dll";
inline constexpr const WCHAR* Kernel32ModuleName = L"Kernel32.dll";

struct VersionPlatformCalls {
  HMODULE(WINAPI* getModuleHandle)(LPCWSTR pszModuleName);          // GetModuleHandleW
  void* (*findFunction)(HMODULE hModule, const char* pszName);      // FindSystemFunction
  BOOL(WINAPI* getVersionEx)(OSVERSIONINFOW* pVersionInfo);         // GetVersionExW
  int(WINAPI* getSystemMetrics)(int nIndex);                        // GetSystemMetrics
};

// The table in use: the real functions unless a test replaced them.
const VersionPlatformCalls& VersionPlatform();

// Makes the queries use `pCalls` (null: the real functions) and returns the table used until now.
// Tests only; not synchronised.
const VersionPlatformCalls* ReplaceVersionPlatformCalls(const VersionPlatformCalls* pCalls);

// The typed address of `pszName` in the already loaded module `pszModuleName`, looked up now;
// null when the module or the export is missing. The module is neither loaded nor freed.
template <typename Function>
Function* FindVersionFunction(LPCWSTR pszModuleName, const char* pszName) {
  const VersionPlatformCalls& calls = VersionPlatform();
  const HMODULE hModule = calls.getModuleHandle(pszModuleName);
  if (hModule == nullptr) return nullptr;
  // The table hands out untyped addresses; the conversion is the one FindSystemFunction makes.
  return reinterpret_cast<Function*>(calls.findFunction(hModule, pszName));
}

}  // namespace torvane
