// Whether an earlier installation or uninstallation left the machine waiting for a reboot.
#pragma once

#include "base/win.h"

// True when "InstRes.LST" in the module folder begins with "Reboot Required." and a NUL
// character in UTF-16LE (34 bytes, letter case ignored); false in every other case.
bool IsRebootPending();
