// Installing a service pack from a build server, end to end.
#pragma once

#include "base/win.h"

// Refuses while another installation runs (574) or a reboot is pending (575); otherwise marks
// the installation with the event "torva" for the whole call, downloads "torva.ini" and then the
// service-pack file it names from `pszFirstUrl` (or `pszSecondUrl`, when it names another
// location) into the module folder, verifies its length, CRC-32 and MD5, and runs it with
// "/silent" and the quoted path of "nemrik.ini", waiting for it to end.
// Returns true when the set-up program was started and has ended (whatever its exit code); the
// descriptor and the file stay, and `*pdwErrorCode` is as the downloads left it. Returns false
// with the code of the failing step (570-576, 581, 591, 602-607); after a failure past the
// descriptor download, both downloaded files are removed. A null `pdwErrorCode` gives false
// after "Invalid Parameters." with nothing created or touched.
bool InstallTARNSPEx(LPCWSTR pszFirstUrl, LPCWSTR pszSecondUrl, DWORD* pdwErrorCode);
