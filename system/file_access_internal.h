// The pieces of GrantFileAccess between its reads and its one write, open to the tools and the
// tests: the account look-up, the read of an object's DACL, the directory decision and the DACL
// rebuild. The rebuild works on descriptors in memory, so what a grant would write can be seen
// (and tested) without touching any object.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"

namespace torvane {

namespace resource_traits {
// Blocks of the process heap (HeapAlloc on GetProcessHeap()).
struct process_heap_block {
  using type = void*;
  static type invalid() noexcept { return nullptr; }
  static void close(type p) noexcept { ::HeapFree(::GetProcessHeap(), 0, p); }
};
}  // namespace resource_traits

using unique_heap_block = unique_resource<resource_traits::process_heap_block>;

}  // namespace torvane

// A sizing call (a call that reports the size it needs) is made at most this many times.
inline constexpr int MaxSizingCalls = 7;

// Resolves `pszAccountName` on the local system into a SID held in a zeroed heap block. False,
// with the last error of the failing call and `pSid` untouched, when the name is unknown (1332),
// the seventh call still wants a larger buffer, or an allocation fails.
bool LookUpAccountSid(LPCWSTR pszAccountName, torvane::unique_heap_block* pSid);

// Reads the DACL part of the security of the file or directory `pszFileName` into a zeroed heap
// block as a self-relative descriptor. False, with the last error, as LookUpAccountSid.
bool ReadFileDacl(LPCWSTR pszFileName, torvane::unique_heap_block* pDescriptor);

// Whether attributes from GetFileAttributesW name a directory: valid, with the directory bit
// set, whatever other bits (archive, read-only, compressed, ...) come with it.
bool IsDirectoryAttributes(DWORD dwAttributes);

// The security a grant writes: an absolute descriptor that holds nothing but the rebuilt DACL,
// which lives in `acl`. The descriptor points into that block, so the two live and die together.
struct RebuiltDacl {
  SECURITY_DESCRIPTOR descriptor{};
  torvane::unique_heap_block acl;
};

enum class DaclRebuild {
  Rebuilt,    // the new descriptor is ready to be written
  Unchanged,  // the object has no DACL or a null one: everyone has every right already
  Failed,     // the last error says why; nothing is to be written
};

// Builds the DACL that grants `pAccountSid` the mask `dwAccessMask` on an object whose present
// security is `pOldDescriptor` (absolute or self-relative), in canonical order:
//   1. the old explicit entries (those before the first inherited one), without the account's own
//      allow and deny entries;
//   2. the new allow entry: flags 0 for a file; for a directory one entry inherited by files only
//      (OBJECT_INHERIT | INHERIT_ONLY) and one for the directory and its subdirectories
//      (CONTAINER_INHERIT);
//   3. the old entries from the first inherited one to the end, unchanged.
// Only allow and deny entries (and their callback forms) whose size holds a valid SID are
// compared with the account; every other entry is copied as it is, and the new list keeps the old
// list's revision, so object entries stay valid. The old list's protection (P) and
// auto-inheritance (AI, asked again with AR) carry over. The list is sized exactly; one over 64 KiB
// fails with ERROR_INVALID_PARAMETER.
DaclRebuild RebuildDacl(PSECURITY_DESCRIPTOR pOldDescriptor, PSID pAccountSid, DWORD dwAccessMask, bool bDirectory,
                        RebuiltDacl* pNew);
