// The pieces of the log writer, for tests that write through the same path without the lock.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"

#include <string>

namespace torvane::log_internal {

// Writers of one log serialise their appends by locking this one byte, far beyond any real
// log's end: the lock covers no data, so readers and writers that do not take it are not
// hindered. Windows appends a FILE_APPEND_DATA write atomically by itself; Wine positions such a
// write at the end without holding the position, so without the lock two processes could
// overwrite each other's lines there.
inline constexpr DWORD kAppendLockOffsetLow = 0xFFFFFFFE;
inline constexpr DWORD kAppendLockOffsetHigh = 0x7FFFFFFF;

// The whole line: "HH:MM:SS", the header, the function and " " (unless `function` is null,
// which gives the module-log form ":%08X:%-12s "), the message and CR LF. Throws
// std::bad_alloc when memory runs out.
std::wstring ComposeLine(LPCWSTR module, LPCWSTR function, LPCWSTR message);

// Opens the log file `path` for appending, or gives an empty owner. The folder is opened as
// itself and must be a plain folder, not a junction, symbolic link or mount point; the file is
// opened inside that folder without following a reparse point and must be a plain file with
// this one name (no other hard link). The handle may read, append and lock.
unique_hfile OpenLogForAppend(LPCWSTR path);

// Appends `line` to `file` in one write; true when every byte was written.
bool AppendInOneWrite(HANDLE file, const std::wstring& line);

}  // namespace torvane::log_internal
