/*
 * Wraps the system's SDDL and SID string conversions and GetNamedSecurityInfoW so the rights tests
 * can build descriptors and read a file's DACL back. Each buffer the system allocates goes into a
 * unique_hlocal, and a failure comes back as an empty handle, a marker string or nullopt instead
 * of an error code.
 */
#include "tests/rights/security_text.h"

#include <aclapi.h>
#include <sddl.h>

namespace torvane::test {

unique_hlocal DescriptorFromSddl(const std::wstring& sddl) {
  PSECURITY_DESCRIPTOR pDescriptor = nullptr;
  if (!::ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &pDescriptor, nullptr)) {
    return unique_hlocal();
  }
  return unique_hlocal(pDescriptor);
}

unique_hlocal SidFromString(const std::wstring& sid) {
  PSID pSid = nullptr;
  if (!::ConvertStringSidToSidW(sid.c_str(), &pSid)) return unique_hlocal();
  return unique_hlocal(pSid);
}

std::wstring DaclSddl(PSECURITY_DESCRIPTOR pDescriptor) {
  LPWSTR pszText = nullptr;
  if (!::ConvertSecurityDescriptorToStringSecurityDescriptorW(pDescriptor, SDDL_REVISION_1, DACL_SECURITY_INFORMATION,
                                                              &pszText, nullptr)) {
    return L"<not convertible: error " + std::to_wstring(::GetLastError()) + L">";
  }
  // text owns the system's string, so it is freed only after the return statement has copied it
  // into the std::wstring.
  const unique_hlocal text(pszText);
  return pszText;
}

std::optional<DWORD> EveryoneMask(const std::wstring& path) {
  PACL pDacl = nullptr;
  PSECURITY_DESCRIPTOR pDescriptor = nullptr;
  if (::GetNamedSecurityInfoW(path.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &pDacl,
                              nullptr, &pDescriptor) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  // descriptor owns the buffer that pDacl points into, so it must outlive the loop below.
  const unique_hlocal descriptor(pDescriptor);
  const unique_hlocal everyone = SidFromString(L"WD");
  // A descriptor without a DACL and a failed conversion of "WD" both give nullopt, as an
  // unreadable path does.
  if (pDacl == nullptr || !everyone) return std::nullopt;
  std::optional<DWORD> mask;
  for (DWORD index = 0; index < pDacl->AceCount; ++index) {
    void* pAce = nullptr;
    if (!::GetAce(pDacl, index, &pAce)) return std::nullopt;
    auto* pAllowed = static_cast<ACCESS_ALLOWED_ACE*>(pAce);
    // Short-circuit order matters: EqualSid reads SidStart only once the header shows an allow
    // entry, whose layout the cast assumes.
    if (pAllowed->Header.AceType != ACCESS_ALLOWED_ACE_TYPE || !::EqualSid(&pAllowed->SidStart, everyone.get())) {
      continue;
    }
    // Several allow entries for Everyone are ORed together, e.g. masks 0x1 and 0x4 give 0x5. The
    // result stays nullopt if none match.
    mask = mask.value_or(0) | pAllowed->Mask;
  }
  return mask;
}

}  // namespace torvane::test
