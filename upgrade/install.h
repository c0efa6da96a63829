// Installing a service pack from a build server, end to end.
#pragma once

#include "base/win.h"

// Refuses while another installation runs (574) or a reboot is pending (575), and when the
// machine's publisher policy is present but cannot be used (577); otherwise marks the
// installation with the event "torva" for the whole call, downloads "torva.ini" and then the
// service-pack file it names from `pszFirstUrl` (or `pszSecondUrl`, when it names another
// location) into the module folder, verifies its length, CRC-32 and MD5 and, when publishers are
// pinned, its Authenticode signature (608), and runs it with "/silent" and the quoted path of
// "nemrik.ini", waiting for it to end. A descriptor that names an existing file of the module
// folder other than the previous descriptor's service pack is refused (591) before the file is
// asked for, and that file is not touched.
// Returns true when the set-up program was started and has ended (whatever its exit code); the
// descriptor and the file stay, and `*pdwErrorCode` is as the downloads left it. Returns false
// with the code of the failing step (570-577, 581, 591, 602-608); after a failure past the
// descriptor download, the descriptor is removed, and the service-pack file too when its
// download was attempted. A null `pdwErrorCode` gives false
// after "Invalid Parameters." with nothing created or touched.
bool InstallTARNSPEx(LPCWSTR pszFirstUrl, LPCWSTR pszSecondUrl, DWORD* pdwErrorCode);
