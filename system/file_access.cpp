#include "system/file_access.h"

#include "base/system_function.h"
#include "system/file_access_internal.h"

#include <cstddef>
#include <utility>

using torvane::unique_heap_block;

namespace {

constexpr const WCHAR* EveryoneAccountName = L"Everyone";
constexpr const WCHAR* NtfsFileSystemName = L"NTFS";
constexpr const WCHAR* SecurityLibraryName = L"advapi32.dll";
// The size field of an ACL is 16 bits wide.
constexpr DWORD MaxAclSize = 0xFFFF;
// Where allow and deny entries (and their callback forms) hold their SID: behind the header and
// the access mask.
constexpr DWORD AceSidOffset = offsetof(ACCESS_ALLOWED_ACE, SidStart);
// A SID's revision, sub-authority count and identifier authority, before the sub-authorities.
constexpr DWORD SidFixedPartSize = offsetof(SID, SubAuthority);
constexpr DWORD VolumeTextCapacity = MAX_PATH;

// A zeroed block of the process heap. HeapAlloc sets no last error when it fails.
bool AllocateZeroed(std::size_t cb, unique_heap_block* pBlock) {
  pBlock->reset(::HeapAlloc(::GetProcessHeap(), HEAP_ZERO_MEMORY, cb));
  if (!*pBlock) {
    ::SetLastError(ERROR_NOT_ENOUGH_MEMORY);
    return false;
  }
  return true;
}

// Whether `pHeader` is an allow or deny entry (plain or callback) for `pAccountSid`. Other kinds
// hold other data where these hold the SID, and an entry too short for a whole SID holds none:
// neither is ever read as one.
bool IsEntryOfAccount(const ACE_HEADER* pHeader, PSID pAccountSid) {
  switch (pHeader->AceType) {
    case ACCESS_ALLOWED_ACE_TYPE:
    case ACCESS_DENIED_ACE_TYPE:
    case ACCESS_ALLOWED_CALLBACK_ACE_TYPE:
    case ACCESS_DENIED_CALLBACK_ACE_TYPE:
      break;
    default:
      return false;
  }
  if (pHeader->AceSize < AceSidOffset + SidFixedPartSize) return false;
  const DWORD cbRoom = pHeader->AceSize - AceSidOffset;
  // The SID inside the entry; the system's SID functions take it by non-const pointer.
  auto* pSid = reinterpret_cast<SID*>(reinterpret_cast<BYTE*>(const_cast<ACE_HEADER*>(pHeader)) + AceSidOffset);
  if (::GetSidLengthRequired(pSid->SubAuthorityCount) > cbRoom) return false;
  if (!::IsValidSid(pSid) || ::GetLengthSid(pSid) > cbRoom) return false;
  return ::EqualSid(pSid, pAccountSid) != FALSE;
}

// The entry at `dwIndex` of `pAcl`, checked to lie whole inside the list.
bool GetAceInside(PACL pAcl, DWORD dwIndex, ACE_HEADER** ppHeader) {
  void* pAce = nullptr;
  if (!::GetAce(pAcl, dwIndex, &pAce)) return false;
  auto* pHeader = static_cast<ACE_HEADER*>(pAce);
  const BYTE* pEnd = reinterpret_cast<const BYTE*>(pAcl) + pAcl->AclSize;
  if (pHeader->AceSize < sizeof(ACE_HEADER) || reinterpret_cast<const BYTE*>(pHeader) + pHeader->AceSize > pEnd) {
    ::SetLastError(ERROR_INVALID_ACL);
    return false;
  }
  *ppHeader = pHeader;
  return true;
}

// Whether every one of the list's AceCount entries lies whole inside its AclSize bytes, each
// header read only once it is known to be inside. The system's list functions walk the entries
// by their sizes without such a check, so a list that lies is refused before any of them sees it.
bool AreEntriesInside(const ACL* pAcl) {
  if (pAcl->AclSize < sizeof(ACL)) return false;
  const BYTE* pBegin = reinterpret_cast<const BYTE*>(pAcl);
  std::size_t offset = sizeof(ACL);
  for (DWORD dwIndex = 0; dwIndex < pAcl->AceCount; ++dwIndex) {
    if (offset + sizeof(ACE_HEADER) > pAcl->AclSize) return false;
    const auto* pHeader = reinterpret_cast<const ACE_HEADER*>(pBegin + offset);
    if (pHeader->AceSize < sizeof(ACE_HEADER) || offset + pHeader->AceSize > pAcl->AclSize) return false;
    offset += pHeader->AceSize;
  }
  return true;
}

bool SetAceFlags(PACL pAcl, DWORD dwIndex, BYTE bFlags) {
  void* pAce = nullptr;
  if (!::GetAce(pAcl, dwIndex, &pAce)) return false;
  static_cast<ACE_HEADER*>(pAce)->AceFlags = bFlags;
  return true;
}

bool EqualsIgnoringAsciiCase(LPCWSTR pszLeft, LPCWSTR pszRight) {
  const auto fold = [](WCHAR c) { return c >= L'a' && c <= L'z' ? static_cast<WCHAR>(c - L'a' + L'A') : c; };
  for (; *pszLeft != L'\0' && *pszRight != L'\0'; ++pszLeft, ++pszRight) {
    if (fold(*pszLeft) != fold(*pszRight)) return false;
  }
  return *pszLeft == *pszRight;
}

// True only when the volume that holds `pszPath` is known and its file system is not NTFS. The
// volume is found from the full path, whatever its form (relative, UNC, "\\?\", or inside a
// folder where another volume is mounted).
bool IsOnKnownOtherFileSystem(LPCWSTR pszPath) {
  const DWORD cchFullPath = ::GetFullPathNameW(pszPath, 0, nullptr, nullptr);
  if (cchFullPath == 0) return false;
  // The volume's path is the head of the full path, with a backslash added at most.
  const DWORD cchVolumePath = cchFullPath + 1;
  unique_heap_block volumePath;
  if (!AllocateZeroed(static_cast<std::size_t>(cchVolumePath) * sizeof(WCHAR), &volumePath)) return false;
  auto* pszVolumePath = static_cast<LPWSTR>(volumePath.get());
  if (!::GetVolumePathNameW(pszPath, pszVolumePath, cchVolumePath)) return false;

  WCHAR szVolumeName[VolumeTextCapacity] = {};
  WCHAR szFileSystemName[VolumeTextCapacity] = {};
  DWORD dwSerialNumber = 0;
  DWORD dwMaxComponentLength = 0;
  DWORD dwFileSystemFlags = 0;
  if (!::GetVolumeInformationW(pszVolumePath, szVolumeName, VolumeTextCapacity, &dwSerialNumber,
                               &dwMaxComponentLength, &dwFileSystemFlags, szFileSystemName, VolumeTextCapacity)) {
    return false;
  }
  return !EqualsIgnoringAsciiCase(szFileSystemName, NtfsFileSystemName);
}

}  // namespace

bool LookUpAccountSid(LPCWSTR pszAccountName, unique_heap_block* pSid) {
  if (pszAccountName == nullptr || pSid == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  unique_heap_block sid;
  unique_heap_block domainName;  // the call insists on it; nobody reads it
  DWORD cbSid = 0;
  DWORD cchDomainName = 0;
  SID_NAME_USE use = SidTypeUnknown;
  for (int call = 1;; ++call) {
    if (::LookupAccountNameW(nullptr, pszAccountName, sid.get(), &cbSid, static_cast<LPWSTR>(domainName.get()),
                             &cchDomainName, &use)) {
      break;
    }
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || call == MaxSizingCalls) return false;
    if (!AllocateZeroed(cbSid, &sid)) return false;
    if (!AllocateZeroed(static_cast<std::size_t>(cchDomainName) * sizeof(WCHAR), &domainName)) return false;
  }
  // A call that succeeds without a buffer has given no SID.
  if (!sid || !::IsValidSid(sid.get())) {
    ::SetLastError(ERROR_NONE_MAPPED);
    return false;
  }
  *pSid = std::move(sid);
  return true;
}

bool ReadFileDacl(LPCWSTR pszFileName, unique_heap_block* pDescriptor) {
  if (pszFileName == nullptr || pDescriptor == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  unique_heap_block descriptor;
  DWORD cbDescriptor = 0;
  DWORD cbNeeded = 0;
  for (int call = 1;; ++call) {
    if (::GetFileSecurityW(pszFileName, DACL_SECURITY_INFORMATION, descriptor.get(), cbDescriptor, &cbNeeded)) break;
    if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || call == MaxSizingCalls) return false;
    if (!AllocateZeroed(cbNeeded, &descriptor)) return false;
    cbDescriptor = cbNeeded;
  }
  if (!descriptor) {
    ::SetLastError(ERROR_INVALID_SECURITY_DESCR);
    return false;
  }
  *pDescriptor = std::move(descriptor);
  return true;
}

bool IsDirectoryAttributes(DWORD dwAttributes) {
  return dwAttributes != INVALID_FILE_ATTRIBUTES && (dwAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

DaclRebuild RebuildDacl(PSECURITY_DESCRIPTOR pOldDescriptor, PSID pAccountSid, DWORD dwAccessMask, bool bDirectory,
                        RebuiltDacl* pNew) {
  if (pOldDescriptor == nullptr || pAccountSid == nullptr || pNew == nullptr || !::IsValidSid(pAccountSid)) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return DaclRebuild::Failed;
  }
  SECURITY_DESCRIPTOR descriptor{};
  if (!::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION)) return DaclRebuild::Failed;
  BOOL bDaclPresent = FALSE;
  BOOL bDaclDefaulted = FALSE;
  PACL pOldAcl = nullptr;
  if (!::GetSecurityDescriptorDacl(pOldDescriptor, &bDaclPresent, &pOldAcl, &bDaclDefaulted)) {
    return DaclRebuild::Failed;
  }
  // Without a DACL, or with a null one, the object grants everyone every right. A list holding
  // only the new entry would take those rights from every other account.
  if (!bDaclPresent || pOldAcl == nullptr) return DaclRebuild::Unchanged;

  if (!AreEntriesInside(pOldAcl)) {
    ::SetLastError(ERROR_INVALID_ACL);
    return DaclRebuild::Failed;
  }
  ACL_SIZE_INFORMATION sizeInfo{0, sizeof(ACL), 0};
  if (!::GetAclInformation(pOldAcl, &sizeInfo, sizeof(sizeInfo), AclSizeInformation)) return DaclRebuild::Failed;
  ACL_REVISION_INFORMATION revisionInfo{ACL_REVISION};
  if (!::GetAclInformation(pOldAcl, &revisionInfo, sizeof(revisionInfo), AclRevisionInformation)) {
    return DaclRebuild::Failed;
  }
  // Object entries need the list revision they came in (ACL_REVISION_DS).
  const DWORD dwRevision = revisionInfo.AclRevision < ACL_REVISION ? ACL_REVISION : revisionInfo.AclRevision;

  const DWORD cbNewAce = AceSidOffset + ::GetLengthSid(pAccountSid);
  const DWORD cbNewAcl = sizeInfo.AclBytesInUse + (bDirectory ? 2 : 1) * cbNewAce;
  if (cbNewAcl > MaxAclSize) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return DaclRebuild::Failed;
  }
  unique_heap_block acl;
  if (!AllocateZeroed(cbNewAcl, &acl)) return DaclRebuild::Failed;
  auto* pNewAcl = static_cast<PACL>(acl.get());
  if (!::InitializeAcl(pNewAcl, cbNewAcl, dwRevision)) return DaclRebuild::Failed;

  // The old explicit entries up to the first inherited one, without the account's own.
  DWORD dwFirstInherited = sizeInfo.AceCount;
  DWORD dwCopied = 0;
  for (DWORD dwIndex = 0; dwIndex < sizeInfo.AceCount; ++dwIndex) {
    ACE_HEADER* pHeader = nullptr;
    if (!GetAceInside(pOldAcl, dwIndex, &pHeader)) return DaclRebuild::Failed;
    if ((pHeader->AceFlags & INHERITED_ACE) != 0) {
      dwFirstInherited = dwIndex;
      break;
    }
    if (IsEntryOfAccount(pHeader, pAccountSid)) continue;
    if (!::AddAce(pNewAcl, dwRevision, MAXDWORD, pHeader, pHeader->AceSize)) return DaclRebuild::Failed;
    ++dwCopied;
  }

  if (!::AddAccessAllowedAce(pNewAcl, dwRevision, dwAccessMask, pAccountSid)) return DaclRebuild::Failed;
  if (bDirectory) {
    // Files created in the directory inherit the first entry; the directory itself and its
    // subdirectories get the second.
    if (!SetAceFlags(pNewAcl, dwCopied, OBJECT_INHERIT_ACE | INHERIT_ONLY_ACE)) return DaclRebuild::Failed;
    if (!::AddAccessAllowedAce(pNewAcl, dwRevision, dwAccessMask, pAccountSid)) return DaclRebuild::Failed;
    if (!SetAceFlags(pNewAcl, dwCopied + 1, CONTAINER_INHERIT_ACE)) return DaclRebuild::Failed;
  }

  // The inherited part, unchanged, the account's entries included.
  for (DWORD dwIndex = dwFirstInherited; dwIndex < sizeInfo.AceCount; ++dwIndex) {
    ACE_HEADER* pHeader = nullptr;
    if (!GetAceInside(pOldAcl, dwIndex, &pHeader)) return DaclRebuild::Failed;
    if (!::AddAce(pNewAcl, dwRevision, MAXDWORD, pHeader, pHeader->AceSize)) return DaclRebuild::Failed;
  }

  if (!::SetSecurityDescriptorDacl(&descriptor, TRUE, pNewAcl, FALSE)) return DaclRebuild::Failed;

  // A protected list stays shut off from its parent's inheritable entries; an auto-inherited one
  // asks again for automatic propagation.
  auto* setSecurityDescriptorControl = torvane::FindSystemFunction<decltype(::SetSecurityDescriptorControl)>(
      ::GetModuleHandleW(SecurityLibraryName), "SetSecurityDescriptorControl");
  if (setSecurityDescriptorControl != nullptr) {
    SECURITY_DESCRIPTOR_CONTROL oldControl = 0;
    DWORD dwDescriptorRevision = 0;
    if (!::GetSecurityDescriptorControl(pOldDescriptor, &oldControl, &dwDescriptorRevision)) {
      return DaclRebuild::Failed;
    }
    SECURITY_DESCRIPTOR_CONTROL bits = 0;
    if ((oldControl & SE_DACL_AUTO_INHERITED) != 0) bits |= SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;
    if ((oldControl & SE_DACL_PROTECTED) != 0) bits |= SE_DACL_PROTECTED;
    if (bits != 0 && !setSecurityDescriptorControl(&descriptor, bits, bits)) return DaclRebuild::Failed;
  }

  pNew->acl = std::move(acl);
  pNew->descriptor = descriptor;
  return DaclRebuild::Rebuilt;
}

int GrantFileAccess(LPCWSTR pszFileName, LPCWSTR pszAccountName, DWORD dwAccessMask) {
  if (pszFileName == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  unique_heap_block accountSid;
  if (!LookUpAccountSid(pszAccountName, &accountSid)) return 0;
  unique_heap_block oldDescriptor;
  if (!ReadFileDacl(pszFileName, &oldDescriptor)) return 0;
  const bool bDirectory = IsDirectoryAttributes(::GetFileAttributesW(pszFileName));

  RebuiltDacl rebuilt;
  switch (RebuildDacl(oldDescriptor.get(), accountSid.get(), dwAccessMask, bDirectory, &rebuilt)) {
    case DaclRebuild::Unchanged:
      return 1;
    case DaclRebuild::Failed:
      return 0;
    case DaclRebuild::Rebuilt:
      break;
  }
  return ::SetFileSecurityW(pszFileName, DACL_SECURITY_INFORMATION, &rebuilt.descriptor) ? 1 : 0;
}

bool GrantEveryoneFullAccess(LPCWSTR pszPath) {
  if (pszPath == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  if (IsOnKnownOtherFileSystem(pszPath)) return true;
  // The caller's path as it is: a shortened copy would name another object.
  return GrantFileAccess(pszPath, EveryoneAccountName, GENERIC_ALL) != 0;
}
