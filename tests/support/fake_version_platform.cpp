#include "tests/support/fake_version_platform.h"

#include "base/system_function.h"

#include <gtest/gtest.h>

#include <cstring>

namespace torvane::test {
namespace {

FakeVersionPlatform* g_fake = nullptr;

constexpr DWORD kExtendedSize = sizeof(OSVERSIONINFOEXW);
constexpr DWORD kBasicSize = sizeof(OSVERSIONINFOW);

HMODULE RealModule(const wchar_t* name) { return ::GetModuleHandleW(name); }

// A record handed to the system must be zero apart from its size field.
void ExpectEmptyRecord(const OSVERSIONINFOEXW* record, DWORD size, const char* function) {
  EXPECT_EQ(record->dwOSVersionInfoSize, size) << function;
  // The check starts after the first DWORD, which skips the size field the caller fills in.
  EXPECT_TRUE(ZeroFrom(*record, sizeof(DWORD))) << function << " was given a record that is not zeroed";
}

LONG WINAPI FakeRtlGetVersion(OSVERSIONINFOEXW* record) {
  ++g_fake->kernelCalls;
  ExpectEmptyRecord(record, kExtendedSize, "RtlGetVersion");
  if (g_fake->kernelStatus < 0) {
    std::memset(record, 0xEE, sizeof(*record));
    return g_fake->kernelStatus;
  }
  if (g_fake->kernelRecord) *record = *g_fake->kernelRecord;
  return g_fake->kernelStatus;
}

LONG WINAPI FakeRtlVerifyVersionInfo(OSVERSIONINFOEXW* record, ULONG typeMask, ULONGLONG conditionMask) {
  g_fake->verifyCalls.push_back({*record, typeMask, conditionMask});
  return *g_fake->verifyStatus;
}

VOID WINAPI FakeGetNativeSystemInfo(SYSTEM_INFO* info) {
  SYSTEM_INFO zero;
  std::memset(&zero, 0, sizeof(zero));
  EXPECT_EQ(std::memcmp(info, &zero, sizeof(zero)), 0) << "GetNativeSystemInfo was given a record that is not zeroed";
  // Only the architecture is written; every other field stays as the zeroed record the caller
  // passed.
  info->wProcessorArchitecture = *g_fake->architecture;
}

BOOL WINAPI FakeGetProductInfo(DWORD major, DWORD minor, DWORD spMajor, DWORD spMinor, DWORD* type) {
  g_fake->productInfoCalls.push_back({major, minor, spMajor, spMinor});
  EXPECT_NE(type, nullptr);
  // The product type is written only when the result is nonzero.
  if (*g_fake->productInfoResult) *type = g_fake->productInfoType;
  return *g_fake->productInfoResult;
}

HMODULE WINAPI FakeGetModuleHandle(LPCWSTR name) {
  const std::wstring asked = name != nullptr ? name : L"(null)";
  EXPECT_TRUE(asked == L"Ntdll.dll" || asked == L"Kernel32.dll") << "module asked for: " << testing::PrintToString(asked);
  // Names are matched exactly as asked, so "Ntdll.dll" and "ntdll.dll" are different entries in
  // missingModules.
  if (g_fake->missingModules.contains(asked)) return nullptr;
  return RealModule(name);
}

void* FakeFindFunction(HMODULE module, const char* name) {
  const std::string asked = name;
  const bool inNtdll = asked == "RtlGetVersion" || asked == "RtlVerifyVersionInfo";
  const bool inKernel32 = asked == "GetNativeSystemInfo" || asked == "GetProductInfo";
  EXPECT_TRUE(inNtdll || inKernel32) << "function asked for: " << asked;
  EXPECT_EQ(module, RealModule(inNtdll ? L"ntdll.dll" : L"kernel32.dll")) << asked << " looked up in the wrong module";
  if (g_fake->missingFunctions.contains(asked)) return nullptr;
  void* fake = nullptr;
  // RtlGetVersion is faked when there is a record to answer or a failure to report; a non-negative
  // status with no record goes to the real function.
  if (asked == "RtlGetVersion" && (g_fake->kernelRecord || g_fake->kernelStatus < 0)) {
    fake = reinterpret_cast<void*>(&FakeRtlGetVersion);
  } else if (asked == "RtlVerifyVersionInfo" && g_fake->verifyStatus) {
    fake = reinterpret_cast<void*>(&FakeRtlVerifyVersionInfo);
  } else if (asked == "GetNativeSystemInfo" && g_fake->architecture) {
    fake = reinterpret_cast<void*>(&FakeGetNativeSystemInfo);
  } else if (asked == "GetProductInfo" && g_fake->productInfoResult) {
    fake = reinterpret_cast<void*>(&FakeGetProductInfo);
  }
  return fake != nullptr ? fake : FindSystemFunction<void>(module, name);
}

BOOL WINAPI FakeGetVersionEx(OSVERSIONINFOW* record) {
  const DWORD size = record->dwOSVersionInfoSize;
  g_fake->versionExSizes.push_back(size);
  EXPECT_TRUE(size == kExtendedSize || size == kBasicSize) << "GetVersionExW given size " << size;
  // Only the part the size field names is the system's to write.
  OSVERSIONINFOEXW copy{};
  // With size 276, only the first 276 bytes are copied into the zeroed 284-byte copy, so the check
  // never reads past the end of the caller's basic record.
  std::memcpy(&copy, record, size == kExtendedSize ? kExtendedSize : kBasicSize);
  ExpectEmptyRecord(&copy, size, "GetVersionExW");
  if ((size == kExtendedSize && g_fake->refuseExtendedRecord) || (size == kBasicSize && g_fake->refuseBasicRecord)) {
    ::SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  if (!g_fake->versionExRecord) return ::GetVersionExW(record);
  // Only size bytes of the configured record are copied; the size field is then set back, since
  // VersionRecord puts kExtendedSize there even when the caller asked with the basic size.
  std::memcpy(record, &*g_fake->versionExRecord, size);
  record->dwOSVersionInfoSize = size;
  return TRUE;
}

int WINAPI FakeGetSystemMetrics(int index) {
  if (index == SM_SERVERR2 && g_fake->serverR2Metric) return *g_fake->serverR2Metric;
  // Every other index, and SM_SERVERR2 with no setting, goes to the real GetSystemMetrics.
  return ::GetSystemMetrics(index);
}

}  // namespace

FakeVersionPlatform::FakeVersionPlatform()
    : calls_{&FakeGetModuleHandle, &FakeFindFunction, &FakeGetVersionEx, &FakeGetSystemMetrics} {
  g_fake = this;
  previous_ = ReplaceVersionPlatformCalls(&calls_);
}

FakeVersionPlatform::~FakeVersionPlatform() {
  ReplaceVersionPlatformCalls(previous_);
  g_fake = nullptr;
}

OSVERSIONINFOEXW VersionRecord(DWORD major, DWORD minor, DWORD build, DWORD platform, WORD servicePackMajor,
                               BYTE productType, WORD suite) {
  // Value-initialised, so every field not set below, such as szCSDVersion and the minor service
  // pack, is zero.
  OSVERSIONINFOEXW record{};
  record.dwOSVersionInfoSize = kExtendedSize;
  record.dwMajorVersion = major;
  record.dwMinorVersion = minor;
  record.dwBuildNumber = build;
  record.dwPlatformId = platform;
  record.wServicePackMajor = servicePackMajor;
  record.wProductType = productType;
  record.wSuiteMask = suite;
  return record;
}

bool ZeroFrom(const OSVERSIONINFOEXW& record, std::size_t offset) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
  for (std::size_t i = offset; i < sizeof(record); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

}  // namespace torvane::test
