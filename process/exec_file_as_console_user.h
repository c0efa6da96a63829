// Starts a command line as the user logged on at the physical console.
#pragma once

#include "base/win.h"

// Starts `commandLine` as the user logged on at the physical console: on that user's desktop
// "winsta0\default", in a new console, with that user's environment (the caller's when the
// user's cannot be built). Meant for a caller outside that user's logon session, such as a
// service; the system hands the console user's token only to privileged callers.
//
// `commandLine` is passed as written and must be writable: quote a program path that holds a
// space. With `wait` exactly 1, returns only after the process has ended (no time-out); any other
// value returns as soon as it exists.
//
// Returns true when the process was created; `exitCode` then holds its exit code (259,
// STILL_ACTIVE, while it runs; 0 when it cannot be read). Returns false when an argument is
// null, a session, token or environment function or its library is missing, nobody is at the
// console, the user's token cannot be obtained or duplicated, or the process cannot be created;
// `exitCode` is then untouched and the last error tells why. "Userenv.dll", "Wtsapi32.dll" and
// "Advapi32.dll" are loaded from the system folder only and released before the call returns.
bool ExecFileAsConsoleUser(LPWSTR commandLine, BYTE wait, DWORD* exitCode);
