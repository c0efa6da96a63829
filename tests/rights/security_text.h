// Security descriptors, SIDs and file DACLs for the tests, through the system's own SDDL
// conversions and the named-object security functions (not the code under test).
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"

#include <optional>
#include <string>

namespace torvane::test {

// A self-relative descriptor parsed from SDDL; empty when the system refuses the text.
unique_hlocal DescriptorFromSddl(const std::wstring& sddl);

// A SID from its string form ("WD", "BA", "S-1-5-32-544"); empty when refused.
unique_hlocal SidFromString(const std::wstring& sid);

// The DACL part of a descriptor as SDDL ("D:" with its control flags and entries), or
// "<not convertible: error n>".
std::wstring DaclSddl(PSECURITY_DESCRIPTOR pDescriptor);

// The access mask that the DACL of the file or folder `path` allows Everyone (all its allow
// entries for Everyone together); nullopt when it holds none or cannot be read.
std::optional<DWORD> EveryoneMask(const std::wstring& path);

}  // namespace torvane::test
