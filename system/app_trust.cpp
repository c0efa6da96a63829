#include "system/app_trust.h"

#include "base/bounded_string.h"
#include "base/system_function.h"
#include "base/unique_resource.h"
#include "system/scanner_path.h"

#include <cwchar>

namespace {

// The stub's interface. Every answer is a byte; the error-code out-parameter is 32 bits.
using IsSolvitraSupportedOSFunction = BYTE WINAPI();
using IsSolvitraInstalledFunction = BYTE WINAPI();
using TrustFunction = BYTE WINAPI(ULONGLONG ullProcessId, DWORD* pdwError);
using LoadSolvitraInterfaceAndGetProcAddressFunction = BYTE WINAPI(LPCSTR pszFunctionName, HANDLE* phInterface,
                                                                   TrustFunction** ppFunction, DWORD* pdwError);
using UnLoadSolvitraInterfaceFunction = BYTE WINAPI(HANDLE hInterface, DWORD* pdwError);

constexpr const char* kTrustFunctionName = "SV_TrustMe";
constexpr const char* kUntrustFunctionName = "SV_UntrustMe";
constexpr const WCHAR* kStubFileName = L"svstub.dll";
constexpr WCHAR kBackslash[] = L"\\";

// Room for the scanner's folder (at most 255 characters), a backslash and the file name.
constexpr DWORD kStubPathCapacity = 512;

constexpr BYTE kYes = 1;  // the feature's checks count only exactly 1 as yes
constexpr BYTE kStubFailed = 0;

constexpr DWORD kNoError = ERROR_SUCCESS;
// The stub said its interface was loaded but gave no function to call.
constexpr DWORD kStubGaveNoFunction = ERROR_PROC_NOT_FOUND;

// "X:\" and more: a folder that names its drive and starts at that drive's root. Anything else
// would be resolved against the current folder or drive, which another may control, or reach
// out to a share.
bool IsFullLocalPath(LPCWSTR pszPath) {
  const WCHAR drive = pszPath[0];
  const bool bLetter = (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
  return bLetter && pszPath[1] == L':' && pszPath[2] == L'\\';
}

bool CallThroughStub(LPCSTR pszFunctionName, DWORD* pdwErrorCode) {
  if (pdwErrorCode == nullptr) return false;
  *pdwErrorCode = kNoError;
  const ULONGLONG ullProcessId = ::GetCurrentProcessId();

  WCHAR szStubPath[kStubPathCapacity] = {};
  if (!GetScannerAppPath(szStubPath) || !IsFullLocalPath(szStubPath)) return false;
  const std::size_t cchFolder = std::wcslen(szStubPath);
  if (szStubPath[cchFolder - 1] != L'\\' && FAILED(StringCchCatW(szStubPath, kStubPathCapacity, kBackslash))) return false;
  if (FAILED(StringCchCatW(szStubPath, kStubPathCapacity, kStubFileName))) return false;

  // Freed on every path from here on; the owner keeps the last error for the lines below.
  const torvane::unique_hmodule stub(::LoadLibraryExW(szStubPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
  if (!stub) {
    *pdwErrorCode = ::GetLastError();
    return false;
  }

  // Looked up in this order; the first one missing ends the call.
  auto* isSupportedOS =
      torvane::FindSystemFunction<IsSolvitraSupportedOSFunction>(stub.get(), "IsSolvitraSupportedOS");
  if (isSupportedOS == nullptr) {
    *pdwErrorCode = ::GetLastError();
    return false;
  }
  auto* isInstalled = torvane::FindSystemFunction<IsSolvitraInstalledFunction>(stub.get(), "IsSolvitraInstalled");
  if (isInstalled == nullptr) {
    *pdwErrorCode = ::GetLastError();
    return false;
  }
  auto* loadInterface = torvane::FindSystemFunction<LoadSolvitraInterfaceAndGetProcAddressFunction>(
      stub.get(), "LoadSolvitraInterfaceAndGetProcAddress");
  if (loadInterface == nullptr) {
    *pdwErrorCode = ::GetLastError();
    return false;
  }
  auto* unloadInterface =
      torvane::FindSystemFunction<UnLoadSolvitraInterfaceFunction>(stub.get(), "UnLoadSolvitraInterface");
  if (unloadInterface == nullptr) {
    *pdwErrorCode = ::GetLastError();
    return false;
  }

  // One error variable serves every call into the stub.
  DWORD dwError = kNoError;
  HANDLE hInterface = nullptr;
  TrustFunction* trust = nullptr;
  if (loadInterface(pszFunctionName, &hInterface, &trust, &dwError) == kStubFailed) {
    *pdwErrorCode = dwError;
    return false;
  }

  // Where the feature is not supported or not installed there is nothing to be trusted by.
  if (isSupportedOS() == kYes && isInstalled() == kYes) {
    if (trust == nullptr) {
      *pdwErrorCode = kStubGaveNoFunction;
    } else if (trust(ullProcessId, &dwError) == kStubFailed) {
      *pdwErrorCode = dwError;
    }
  }

  // The unloading's failure is reported over the trust step's.
  if (unloadInterface(hInterface, &dwError) == kStubFailed) *pdwErrorCode = dwError;
  return true;
}

}  // namespace

bool TrustCurrentProcess(DWORD* pdwErrorCode) { return CallThroughStub(kTrustFunctionName, pdwErrorCode); }

bool UntrustCurrentProcess(DWORD* pdwErrorCode) { return CallThroughStub(kUntrustFunctionName, pdwErrorCode); }
