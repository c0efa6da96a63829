// Queries on the running Windows: its version record, tests of it against the releases below,
// and single facts (platform family, product type, service pack, build number, 64-bit, PAE).
// Nothing is kept between calls: every call asks the system again.
//
// A query with an out-parameter returns true when it could be answered, and then writes the
// answer; a null out-parameter gives false and writes nothing. A yes/no answer is a byte: 1 for
// yes, 0 for no.
#pragma once

#include "base/win.h"

// The Windows releases that the release tests take and GetWindowsRelease returns. A release
// test given a value outside 1 to 7 (0, 8, 9 and above, negative values) tests against 10.0.
enum WindowsRelease : int {
  WindowsReleaseUnknown = 0,        // returned only
  WindowsRelease2000 = 1,           // 5.0
  WindowsReleaseXP = 2,             // 5.1; 5.2 on a 64-bit system
  WindowsReleaseServer2003 = 3,     // 5.2
  WindowsReleaseVista = 4,          // 6.0
  WindowsRelease7 = 5,              // 6.1
  WindowsRelease8 = 6,              // 6.2
  WindowsRelease81 = 7,             // 6.3
  WindowsRelease10 = 8,             // 10.0
};

// Fills `pVersionInfo` (all of it) with the kernel's true version (RtlGetVersion). When the
// kernel cannot be asked, with GetVersionExW on the extended record, and when that is refused, on
// the basic record: the size field is then 276 and everything behind szCSDVersion is zero. False,
// with the record untouched, when every way fails.
bool GetOSVersionInfo(OSVERSIONINFOEXW* pVersionInfo);

// True when the native processor architecture is a 64-bit one (Itanium, Alpha64, AMD64,
// IA32-on-Win64); false when it is not or cannot be learned.
bool Is64BitOS();

// Whether the running version (major.minor) is at least, or equal to, `eRelease`. The out byte is
// set to 0 first; false when the system's version comparison is missing or fails.
bool IsOSVersionAtLeast(WindowsRelease eRelease, BYTE* pbResult);
bool IsOSVersionEqual(WindowsRelease eRelease, BYTE* pbResult);

// Whether major, minor, service-pack major and minor of the running system are below those of
// `eRelease` with service pack wServicePackMajor.wServicePackMinor, as the system compares them.
// Failure as IsOSVersionAtLeast.
bool IsOSVersionLessThan(WindowsRelease eRelease, WORD wServicePackMajor, WORD wServicePackMinor, BYTE* pbResult);

// Whether the installed service pack is at least wServicePackMajor.wServicePackMinor. Failure as
// IsOSVersionAtLeast.
bool IsServicePackAtLeast(WORD wServicePackMajor, WORD wServicePackMinor, BYTE* pbResult);

// IsOSVersionAtLeast for Windows 2000 and for Windows XP.
bool IsWindows2000OrLater(BYTE* pbResult);
bool IsWindowsXPOrLater(BYTE* pbResult);

// True only when the test against Vista ran and said yes.
bool IsVistaOrLater();

// The platform family: 1 for the 95/98/Millennium family, 2 for NT, 0 for anything else.
bool GetOSPlatform(DWORD* pdwPlatform);
bool IsWin9xPlatform(BYTE* pbResult);
bool IsNTPlatform(BYTE* pbResult);

// Yes when the product type is a server or a domain controller.
bool IsServerOS(BYTE* pbResult);

// The installed service pack. Both out-parameters must be non-null.
bool GetServicePackVersion(WORD* pwServicePackMajor, WORD* pwServicePackMinor);

bool GetOSBuildNumber(DWORD* pdwBuildNumber);

// Before 6.0 the version record's product type (1 workstation, 2 domain controller, 3 server);
// from 6.0 on the value of GetProductInfo for the running version and service pack. False when
// GetProductInfo is missing or fails.
bool GetOSProductType(DWORD* pdwProductType);

// The release of the running system: 5.0 -> 1, 5.1 -> 2, 5.2 -> 3 on a server or Server 2003 R2
// and 2 otherwise, 6.0 to 6.3 -> 4 to 7, 10.x -> 8; 0 for other minors of 5 and 6. The out value
// is set to 0 first; false for any other major version.
bool GetWindowsRelease(WindowsRelease* peRelease);

// Whether physical address extension is on; true whenever the out-parameter is non-null.
bool IsPAEEnabled(BYTE* pbResult);
