// A stand-in for the system functions behind the version queries, installed in place of the real
// ones for the object's lifetime. By default every call goes to the real system; each setting
// below replaces one answer. The stand-ins check what they are called with (the exact module
// names, zeroed records and their size fields) and keep a journal of the calls.
#pragma once

#include "base/win.h"
#include "system/version_platform_internal.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace torvane::test {

class FakeVersionPlatform {
 public:
  FakeVersionPlatform();
  FakeVersionPlatform(const FakeVersionPlatform&) = delete;
  FakeVersionPlatform& operator=(const FakeVersionPlatform&) = delete;
  ~FakeVersionPlatform();

  // --- Settings.
  std::set<std::wstring> missingModules;  // "Ntdll.dll", "Kernel32.dll": no handle
  std::set<std::string> missingFunctions;  // export names that are not found
  // RtlGetVersion: answers `kernelRecord` with `kernelStatus`. A negative status writes garbage
  // into the record first, as nothing promises a failed call leaves it alone.
  std::optional<OSVERSIONINFOEXW> kernelRecord;
  LONG kernelStatus = 0;
  // GetVersionExW: refuses the extended (284) or the basic (276) record; answers `versionExRecord`
  // (as much of it as the size field asks for) instead of the real version.
  bool refuseExtendedRecord = false;
  bool refuseBasicRecord = false;
  std::optional<OSVERSIONINFOEXW> versionExRecord;
  // RtlVerifyVersionInfo: answers this status instead of comparing.
  std::optional<LONG> verifyStatus;
  // GetNativeSystemInfo: reports this architecture.
  std::optional<WORD> architecture;
  // GetProductInfo: answers this product type with this result.
  std::optional<BOOL> productInfoResult;
  DWORD productInfoType = 0;
  // GetSystemMetrics(SM_SERVERR2).
  std::optional<int> serverR2Metric;

  // --- Journal.
  std::vector<DWORD> versionExSizes;  // the size field of each GetVersionExW call
  struct VerifyCall {
    OSVERSIONINFOEXW record;
    ULONG typeMask;
    ULONGLONG conditionMask;
  };
  std::vector<VerifyCall> verifyCalls;
  struct ProductInfoCall {
    DWORD major, minor, servicePackMajor, servicePackMinor;
  };
  std::vector<ProductInfoCall> productInfoCalls;
  int kernelCalls = 0;

 private:
  VersionPlatformCalls calls_;
  const VersionPlatformCalls* previous_;
};

// A version record with these facts, the rest zero.
OSVERSIONINFOEXW VersionRecord(DWORD major, DWORD minor, DWORD build, DWORD platform, WORD servicePackMajor = 0,
                               BYTE productType = VER_NT_WORKSTATION, WORD suite = 0);

// True when every byte of the record from `offset` on is zero.
bool ZeroFrom(const OSVERSIONINFOEXW& record, std::size_t offset);

}  // namespace torvane::test
