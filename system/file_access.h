// Widening the access rights of a file or directory: an allow entry for a named account in the
// object's DACL, in canonical order. Neither operation writes to the log.
#pragma once

#include "base/win.h"

// Gives the account `pszAccountName` the rights `dwAccessMask` on the file or directory
// `pszFileName`. The new DACL holds the old explicit entries without the account's own (its
// explicit allow and deny entries are replaced, not merged), then the new entry, then the old
// inherited entries; on a directory the new entry is also inherited by the files and
// subdirectories created in it later. The list's protection and auto-inheritance are kept.
//
// 1 when the new DACL was written, or when the object has no DACL or a null one (everyone already
// has every right; the object is left as it is). 0 on any failure, with the last error of the
// failing call; nothing has been written then.
//
// What a directory already holds does not get the new inheritable entries: the system does not
// pass them on when the directory's own DACL is set. Two grants on the same object at the same
// time race (read, rebuild, write back): the last write wins.
int GrantFileAccess(LPCWSTR pszFileName, LPCWSTR pszAccountName, DWORD dwAccessMask);

// Gives "Everyone" GENERIC_ALL on `pszPath` (any length; relative, UNC and "\\?\" paths
// included) through GrantFileAccess. When the path's volume is known and its file system is not
// NTFS, nothing is done and the result is true; when the volume cannot be found, the grant is
// tried all the same. False for a null path or when GrantFileAccess gives 0 (last error as it
// left it).
bool GrantEveryoneFullAccess(LPCWSTR pszPath);
