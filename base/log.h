// The trace log of the library: one line per call appended to "c:\logs\torvane.log", UTF-16LE
// without a byte-order mark, each line ending in CR LF. Logging is on only where the folder
// "c:\logs" exists; the writer never creates it.
#pragma once

#include "base/win.h"

// The values that every caller in the library passes.
inline constexpr const WCHAR* LogFilePath = L"c:\\logs\\torvane.log";
inline constexpr const WCHAR* LogModuleName = L"torvane.exe";
inline constexpr int LogLevelMask = 3;

// Levels are bits; a line is written only when level AND mask is not zero.
inline constexpr int LogError = 1;  // a failure
inline constexpr int LogInfo = 2;   // progress

// Appends "HH:MM:SS:<thread id, 8 hex digits> <module, right-aligned in 12> <function> <message>"
// and CR LF to `path`. Control characters of the message (below U+0020 except TAB, and U+007F)
// are written as '?', so one call gives one line whatever the message holds. Each line is
// composed first and appended in one write, under a byte-range lock that all writers of the log
// take, so lines from several processes writing at once do not tear or overwrite each other. The
// lock is waited for at most 200 ms per line; a line that cannot have it by then is appended
// without it, so a holder that never lets go delays the caller but never stops it.
// The log is written only where it cannot be turned into a write to some other file: the folder
// must be a plain folder and the file a plain file with no other name (a junction, symbolic link
// or mount point as the folder or the file, or a file with a second hard link, is refused as if
// logging were off).
// Returns false when an argument is null, the file cannot be opened (the folder is missing,
// the file is read-only, the folder or file is refused as above) or the line was written short; true when the line was written or the level is filtered out by the
// mask. The thread's last error is the same after the call as before it, so a caller can log a
// failure and then report its error number.
bool WriteLog(LPCWSTR path, int level, int mask, LPCWSTR module, LPCWSTR function, LPCWSTR message);

// Like WriteLog without the function column; the header is ":%08X:%-12s " (module left-aligned).
bool WriteModuleLog(LPCWSTR path, int level, int mask, LPCWSTR module, LPCWSTR message);
