// The decisions behind DetectOSNameId, GetWindowsRelease and the release tests, apart from the
// queries that gather their facts: pure functions of the facts, so that every branch can be
// exercised, also those no test machine can offer (Itanium, Server 2003 R2, 32-bit Windows 10).
#pragma once

#include "base/win.h"
#include "system/os_version.h"

#include <optional>

namespace torvane {

// Processor architectures that count as 64-bit: Itanium, Alpha64, AMD64, IA32-on-Win64.
bool IsArchitecture64Bit(WORD wProcessorArchitecture);

// The outcome of one IsOSVersionEqual test.
struct ReleaseTestOutcome {
  bool bRan = false;  // the test could run
  BYTE bEqual = 0;    // its answer
};

// What DetectOSNameId learns of the running system.
struct OSFacts {
  OSVERSIONINFOEXW versionInfo{};       // from GetOSVersionInfo
  bool bKernel32Found = false;          // the handle of "Kernel32.dll" was there
  WORD wProcessorArchitecture = 0;      // native; 0 when GetNativeSystemInfo is missing
  bool b64BitOS = false;                // the answer of Is64BitOS
  ReleaseTestOutcome windows10;         // IsOSVersionEqual(WindowsRelease10)
  ReleaseTestOutcome windows81;         // IsOSVersionEqual(WindowsRelease81)
  bool bServerR2 = false;               // GetSystemMetrics(SM_SERVERR2) non-zero
};

// The OS name id of a system with these facts, or 0. Two meanings of 64-bit meet here: the
// equality tests and the 6.1 and 6.2 rows take b64BitOS, the 6.0, 5.2 and 5.1 rows the
// architecture itself.
DWORD OSNameIdOf(const OSFacts& facts);

// The release of a system with this version record; nothing for a major version other than 5, 6
// and 10.
std::optional<WindowsRelease> WindowsReleaseOf(const OSVERSIONINFOEXW& versionInfo, bool bServerR2);

// The major.minor that a release test compares with: release 2 is 5.2 on a 64-bit system.
struct ReleaseVersion {
  DWORD dwMajorVersion;
  DWORD dwMinorVersion;
  bool operator==(const ReleaseVersion&) const = default;
};
ReleaseVersion ReleaseVersionOf(WindowsRelease eRelease, bool b64BitOS);

}  // namespace torvane
