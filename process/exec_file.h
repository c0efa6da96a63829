// Starts a program from a command line, optionally waiting for it.
#pragma once

#include "base/win.h"

// Starts `commandLine` (writable: process creation may change it while it runs) as a new
// process with no inherited handles, the caller's environment and current folder. With `wait`
// exactly 1, returns only after that process has ended (no time-out); any other value returns
// as soon as it is created. Returns false, with one error line in the log, when the command line
// is null or the process cannot be created. The process's exit code is not read.
bool ExecFile(LPWSTR commandLine, int wait);
