/*
 * Implements the grant and grant-preview commands on top of the file-access functions: each checks
 * its arguments, returns -1 when they do not fit, and otherwise prints its result through Say.
 * grant changes the file's access, then reads its DACL back and prints it as SDDL. grant-preview
 * parses an SDDL string, rebuilds its DACL in memory with RebuildDacl and prints the result
 * without touching any file. Failures go through Failed, which must run while the failing call's
 * last error is still current.
 */
#include "tools/grant_commands.h"

#include "base/unique_resource.h"
#include "base/win.h"
#include "system/file_access.h"
#include "system/file_access_internal.h"
#include "tools/tool_output.h"

#include <sddl.h>

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
// Same value as kWrongArguments in the command table, so the caller prints the usage.
constexpr int kExitWrongArguments = -1;
constexpr std::size_t kMaskDigits = 8;

// Reports the failure whose last error is still current.
int Failed() {
  // Read before Say, whose output could replace the last error.
  const DWORD dwError = ::GetLastError();
  Say("failed: " + ErrorDescription(dwError));
  return kExitFailed;
}

// "0x" and one to eight hexadecimal digits.
bool ParseMask(const std::wstring& text, DWORD* pdwMask) {
  // A length of 3 to 10 means "0x" plus one to eight digits, so the shifts below never push a
  // digit out of the 32 bits.
  if (text.size() < 3 || text.size() > 2 + kMaskDigits || text[0] != L'0' || (text[1] != L'x' && text[1] != L'X')) {
    return false;
  }
  DWORD dwMask = 0;
  for (std::size_t i = 2; i < text.size(); ++i) {
    const wchar_t c = text[i];
    DWORD dwDigit = 0;
    if (c >= L'0' && c <= L'9') {
      dwDigit = static_cast<DWORD>(c - L'0');
    } else if (c >= L'a' && c <= L'f') {
      dwDigit = static_cast<DWORD>(c - L'a' + 10);
    } else if (c >= L'A' && c <= L'F') {
      dwDigit = static_cast<DWORD>(c - L'A' + 10);
    } else {
      return false;
    }
    // Each digit moves the mask up by one hexadecimal place: "0x1F" gives 0x1, then 0x1F.
    dwMask = dwMask << 4 | dwDigit;
  }
  *pdwMask = dwMask;
  return true;
}

// The DACL part of `pDescriptor` as SDDL ("D:" with its control flags and entries); false with
// the last error when it cannot be converted.
bool DaclText(PSECURITY_DESCRIPTOR pDescriptor, std::string* pText) {
  LPWSTR pszText = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(pDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &pszText, nullptr)) {
    return false;
  }
  // Owns the converted text, so it is released on return after Utf8 has built its own string.
  const torvane::unique_hlocal text(pszText);
  *pText = Utf8(pszText);
  return true;
}

}  // namespace

int RunGrantCommand(const std::vector<std::wstring>& args) {
  DWORD dwMask = 0;
  bool bGranted = false;
  if (args.size() == 1) {
    bGranted = GrantEveryoneFullAccess(args[0].c_str());
  } else if (args.size() == 3 && ParseMask(args[2], &dwMask)) {
    bGranted = GrantFileAccess(args[0].c_str(), args[1].c_str(), dwMask) != 0;
  } else {
    return kExitWrongArguments;
  }
  if (!bGranted) return Failed();
  Say("done");

  torvane::unique_heap_block descriptor;
  std::string text;
  // A DACL that cannot be read back is only reported; the exit stays 0 because the grant itself
  // succeeded.
  if (!ReadFileDacl(args[0].c_str(), &descriptor) || !DaclText(descriptor.get(), &text)) {
    Say("dacl: not readable: " + ErrorDescription(::GetLastError()));
  } else {
    Say("dacl: " + text);
  }
  return kExitDone;
}

int RunGrantPreviewCommand(const std::vector<std::wstring>& args) {
  DWORD dwMask = 0;
  if (args.size() != 4 || !ParseMask(args[2], &dwMask) || (args[3] != L"file" && args[3] != L"dir")) {
    return kExitWrongArguments;
  }
  const bool bDirectory = args[3] == L"dir";

  PSECURITY_DESCRIPTOR pOldDescriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(args[0].c_str(), SDDL_REVISION_1, &pOldDescriptor,
                                                              nullptr)) {
    return Failed();
  }
  // Owns the parsed descriptor, so it is released on every return below, including the failure
  // ones.
  const torvane::unique_hlocal oldDescriptor(pOldDescriptor);
  torvane::unique_heap_block accountSid;
  if (!LookUpAccountSid(args[1].c_str(), &accountSid)) return Failed();

  RebuiltDacl rebuilt;
  // Only Rebuilt falls through to print the new DACL; Unchanged is a successful answer with exit
  // 0, not a failure.
  switch (RebuildDacl(pOldDescriptor, accountSid.get(), dwMask, bDirectory, &rebuilt)) {
    case DaclRebuild::Unchanged:
      Say("dacl: unchanged");
      return kExitDone;
    case DaclRebuild::Failed:
      return Failed();
    case DaclRebuild::Rebuilt:
      break;
  }
  std::string text;
  if (!DaclText(&rebuilt.descriptor, &text)) return Failed();
  Say("dacl: " + text);
  return kExitDone;
}
