// The OS name ids, one per display name of the name table.
#pragma once

#include "base/win.h"

namespace torvane {

// This single value is returned for an unrecognised system and for every failure, so callers
// cannot tell the two apart.
inline constexpr DWORD OSNameNotRecognised = 0;
// The ids run consecutively from 50001 in the same order as the rows of the name table in
// os_name.cpp.
inline constexpr DWORD OSNameVista = 50001;
inline constexpr DWORD OSNameServer2008 = 50002;
inline constexpr DWORD OSName2003DataCenterItanium = 50003;
inline constexpr DWORD OSName2003EnterpriseItanium = 50004;
inline constexpr DWORD OSName2003DataCenterAmd64 = 50005;
inline constexpr DWORD OSName2003EnterpriseAmd64 = 50006;
inline constexpr DWORD OSName2003StandardAmd64 = 50007;
inline constexpr DWORD OSName2003DataCenter = 50008;
inline constexpr DWORD OSName2003Enterprise = 50009;
inline constexpr DWORD OSName2003Web = 50010;
inline constexpr DWORD OSName2003Standard = 50011;
// The R2 id is returned only on the 5.2 path, after the server edition checks, and only when the
// SM_SERVERR2 metric is non-zero.
inline constexpr DWORD OSNameServer2003R2 = 50012;
inline constexpr DWORD OSNameXPProfessional64 = 50013;
inline constexpr DWORD OSNameServer2003 = 50014;
inline constexpr DWORD OSNameXPHome = 50015;
inline constexpr DWORD OSNameXPProfessional = 50016;
inline constexpr DWORD OSName2000DataCenter = 50017;
inline constexpr DWORD OSName2000AdvancedServer = 50018;
inline constexpr DWORD OSName2000Professional = 50019;
inline constexpr DWORD OSNameNTWorkstation = 50020;
inline constexpr DWORD OSNameNTServerEnterprise = 50021;
inline constexpr DWORD OSNameNTServerStandard = 50022;
inline constexpr DWORD OSName95 = 50023;
inline constexpr DWORD OSName98 = 50024;
inline constexpr DWORD OSNameMillennium = 50025;
// The 64-bit Vista name sits after Millennium rather than beside Vista, so the order of id values
// does not follow release order or width.
inline constexpr DWORD OSNameVista64 = 50026;
inline constexpr DWORD OSNameNT351 = 50027;
// The plain 2000 Server name comes after the newer-numbered entries, so its id cannot be compared
// with others to rank releases.
inline constexpr DWORD OSName2000Server = 50028;
inline constexpr DWORD OSNameServer2008x64 = 50029;
inline constexpr DWORD OSNameServer2008R2 = 50030;
inline constexpr DWORD OSNameServer2008R2x64 = 50031;
inline constexpr DWORD OSName7 = 50032;
inline constexpr DWORD OSName7x64 = 50033;
inline constexpr DWORD OSName8 = 50034;
inline constexpr DWORD OSName8x64 = 50035;
inline constexpr DWORD OSNameServer2012 = 50036;
inline constexpr DWORD OSNameServer2012x64 = 50037;
inline constexpr DWORD OSName81 = 50038;
inline constexpr DWORD OSName81x64 = 50039;
inline constexpr DWORD OSNameServer2012R2x64 = 50040;
inline constexpr DWORD OSName10 = 50041;
inline constexpr DWORD OSName10x64 = 50042;
// The highest id; the name table's size assertion of 43 rows depends on the count from 50001 up to
// this value.
inline constexpr DWORD OSNameServer10x64 = 50043;

}  // namespace torvane
