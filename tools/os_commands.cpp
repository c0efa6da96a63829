/*
 * Implements the os, os-name and os-id commands by calling the OS detection and name look-up
 * functions and printing their answers one line each. os prints every field it can get and writes
 * "none", "unknown" or "not available" for the ones that fail; its exit code depends only on
 * whether the version record was read. The two look-ups convert between decimal ids and display
 * names, with 0 treated as no id.
 */
#include "tools/os_commands.h"

#include "base/win.h"
#include "system/os_name.h"
#include "system/os_version.h"
#include "tools/tool_output.h"

#include <cctype>
#include <charconv>
#include <cstdio>
#include <iterator>
#include <string_view>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitNotAnswered = 1;
constexpr int kWrongArguments = -1;
constexpr std::size_t kNameCapacity = 55;  // holds every display name

const char* YesNo(bool bYes) { return bYes ? "yes" : "no"; }

// "0x" and upper-case hexadecimal digits without leading zeros: 0x1C, 0x3.
std::string Hexadecimal(DWORD dwValue) {
  char digits[8];
  // Eight characters hold any 32-bit value in base 16; to_chars writes lower-case digits with no
  // prefix, so 28 becomes "1c" and then "0x1C".
  char* end = std::to_chars(std::begin(digits), std::end(digits), dwValue, 16).ptr;
  std::string text("0x");
  for (const char* p = digits; p != end; ++p) text += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
  return text;
}

// A decimal id of at most 32 bits, digits only.
bool ParseDecimalId(const std::wstring& text, DWORD* pdwId) {
  // Ten digits always fit in the 64-bit accumulator, and the MAXDWORD check then rejects values
  // such as "4294967296".
  if (text.empty() || text.size() > 10) return false;
  unsigned long long value = 0;
  for (const wchar_t c : text) {
    if (c < L'0' || c > L'9') return false;
    value = value * 10 + static_cast<unsigned>(c - L'0');
  }
  if (value > MAXDWORD) return false;
  *pdwId = static_cast<DWORD>(value);
  return true;
}

std::string NameLine(DWORD dwOSNameId) {
  WCHAR szName[kNameCapacity] = {};
  // Id 0 is reported as not recognised without asking for a name.
  if (dwOSNameId == 0 || !GetOSNameFromId(dwOSNameId, szName, kNameCapacity)) {
    return "os: not recognised (" + std::to_string(dwOSNameId) + ")";
  }
  return "os: " + Utf8(szName) + " (" + std::to_string(dwOSNameId) + ")";
}

}  // namespace

int RunOsCommand(const std::vector<std::wstring>& args) {
  if (!args.empty()) return kWrongArguments;
  Say(NameLine(DetectOSNameId()));

  OSVERSIONINFOEXW versionInfo{};
  const bool bVersionRead = GetOSVersionInfo(&versionInfo);
  if (bVersionRead) {
    // The build number as the record holds it (on the 9x family its high word repeats the version).
    Say("version: " + std::to_string(versionInfo.dwMajorVersion) + "." + std::to_string(versionInfo.dwMinorVersion) +
        "." + std::to_string(versionInfo.dwBuildNumber) + " platform " + std::to_string(versionInfo.dwPlatformId) +
        " service pack " + std::to_string(versionInfo.wServicePackMajor) + "." +
        std::to_string(versionInfo.wServicePackMinor));
  } else {
    Say("version: not available");
  }

  WindowsRelease eRelease = WindowsReleaseUnknown;
  Say(GetWindowsRelease(&eRelease) ? "release: " + std::to_string(static_cast<int>(eRelease)) : "release: none");

  DWORD dwProductType = 0;
  const std::string productType = GetOSProductType(&dwProductType) ? Hexadecimal(dwProductType) : "none";
  BYTE bServer = 0;
  // Only a byte of exactly 1 prints yes; a failed query prints "unknown".
  Say("product type: " + productType + " server: " + (IsServerOS(&bServer) ? YesNo(bServer == 1) : "unknown"));

  BYTE bPae = 0;
  Say(std::string("64-bit: ") + YesNo(Is64BitOS()) + " pae: " + (IsPAEEnabled(&bPae) ? YesNo(bPae == 1) : "unknown"));
  // Only a failed version read makes the exit code 1; the other queries change only their own
  // line.
  return bVersionRead ? kExitSuccess : kExitNotAnswered;
}

int RunOsNameCommand(const std::vector<std::wstring>& args) {
  DWORD dwOSNameId = 0;
  if (args.size() != 1 || !ParseDecimalId(args[0], &dwOSNameId)) return kWrongArguments;
  WCHAR szName[kNameCapacity] = {};
  if (!GetOSNameFromId(dwOSNameId, szName, kNameCapacity)) {
    Say("not recognised");
    return kExitNotAnswered;
  }
  Say(Utf8(szName));
  return kExitSuccess;
}

int RunOsIdCommand(const std::vector<std::wstring>& args) {
  if (args.size() != 1) return kWrongArguments;
  const DWORD dwOSNameId = GetOSNameIdFromName(args[0].c_str());
  // 0 is taken as no match and printed as "not recognised".
  if (dwOSNameId == 0) {
    Say("not recognised");
    return kExitNotAnswered;
  }
  Say(std::to_string(dwOSNameId));
  return kExitSuccess;
}
