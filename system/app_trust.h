// Trusting the current process through the protection feature, and no longer trusting it. The
// feature is reached through its stub library "svstub.dll" in the scanner's folder (see
// GetScannerAppPath), loaded for the call and freed before it returns.
//
// Result: true when the stub's interface could be loaded, whatever the trust step and the
// unloading then gave. *pdwErrorCode is then 0 when both went through, or when the feature is
// not supported on this system or not installed (there is nothing to be trusted by, which is
// not a failure); otherwise it holds the stub's error, the unloading's over the trust step's.
//
// A stub that reports its interface loaded but hands out no function counts as a failed trust
// step with ERROR_PROC_NOT_FOUND (127).
//
// False: a null pdwErrorCode (nothing is done); error code 0 when the scanner's folder is not
// registered, not text, too long, or not a full local path ("C:\..."), so that the stub is never
// looked for relative to the current folder or drive, nor on a share; the system's error when
// the stub cannot be loaded or lacks an export; the stub's error when its interface cannot be
// loaded.
//
// The folder that HKEY_LOCAL_MACHINE names is trusted as it is: whoever can write that key or
// that folder decides which code runs in this process.
#pragma once

#include "base/win.h"

bool TrustCurrentProcess(DWORD* pdwErrorCode);
bool UntrustCurrentProcess(DWORD* pdwErrorCode);
