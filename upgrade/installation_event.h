// The installation-in-progress marker: a named kernel event that exists while an installation
// runs. Only its existence counts; it is never signalled or waited on.
#pragma once

#include "base/win.h"

// Creates (or opens, when it already exists) the manual-reset event named for `pszName`
// ("Global\<name>" where Windows has a global namespace, as mapped by the product's
// version-information library), with an access list that lets everyone open it. The four slots
// receive the security objects that CloseInstallationEvent releases; they are emptied first and
// stay empty on systems without security. Returns the event handle, the last error being
// CreateEventW's (ERROR_ALREADY_EXISTS when another holder created it), or null on any failure
// with nothing left allocated.
HANDLE CreateInstallationEvent(SECURITY_ATTRIBUTES** ppSecurityAttributes, PSID* ppSid, PACL* ppAcl,
                               PSECURITY_DESCRIPTOR* ppSecurityDescriptor, LPCWSTR pszEventName);

// Releases the security objects of the slots, closes `*phEvent` when it is not null and empties
// all five. False only when an argument pointer is null.
bool CloseInstallationEvent(SECURITY_ATTRIBUTES** ppSecurityAttributes, PSID* ppSid, PACL* ppAcl,
                            PSECURITY_DESCRIPTOR* ppSecurityDescriptor, HANDLE* phEvent);

// True when the event named for `pszEventName` exists and can be opened with full access.
bool IsInstallationInProgress(LPCWSTR pszEventName);
