// What an error code of the upgrade operations means, in words for an administrator.
#pragma once

#include "base/win.h"

// A short English text for `dwCode`; "unknown code" for a code the library does not write.
const char* DescribeUpgradeCode(DWORD dwCode);
