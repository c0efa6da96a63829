// Hands a file to the shell with a verb and collects the exit code of what it started.
#pragma once

#include "base/win.h"

// Asks the shell to apply `verb` ("open", a verb of the file's type, or empty for the type's
// default action) to `file` with `parameters` (empty for none) and the show state `show`, with
// no error dialogs. With `wait` exactly 1, waits without time-out for the started process to
// end; any other value returns at once.
//
// Returns true when the shell accepted the request. When it started a process, `exitCode` then
// holds that process's exit code (259, STILL_ACTIVE, while it runs); when it served the request
// without one, `exitCode` is untouched. Returns false when an argument is null (nothing is
// started) or the shell refuses the request (no such file, no association, ...); `exitCode` is
// then untouched and the last error tells why.
bool ShellExecuteAndWait(LPCWSTR file, LPCWSTR verb, LPCWSTR parameters, int show, BYTE wait, DWORD* exitCode);
