// The 43 display names and their ids as callers know them, written out here on their own so that
// a changed character in the library's table fails a test.
#pragma once

#include "base/win.h"

namespace torvane::test {

struct KnownOSName {
  DWORD id;
  const wchar_t* name;
};

inline constexpr KnownOSName kKnownOSNames[] = {
    {50001, L"Windows Vista"},
    {50002, L"Windows Server 2008"},
    {50003, L"Windows 2003 Data Center 64 bit Edition(Itanium Based)"},
    {50004, L"Windows 2003 Enterprise 64 bit Edition(Itanium Based)"},
    {50005, L"Windows 2003 Data Center 64 bit Edition(AMD Based)"},
    {50006, L"Windows 2003 Enterprise 64 bit Edition(AMD Based)"},
    {50007, L"Windows 2003 Standard 64 bit Edition(AMD Based)"},
    {50008, L"Windows 2003 Data Center Edition"},
    {50009, L"Windows 2003 Enterprise Edition"},
    {50010, L"Windows 2003 Web Edition"},
    {50011, L"Windows 2003 Standard Edition"},
    {50012, L"Windows Server 2003 R2"},
    {50013, L"Windows XP Professional 64 bit"},
    {50014, L"Windows Server 2003"},
    {50015, L"Windows XP Home"},
    {50016, L"Windows XP Professional"},
    {50017, L"Windows 2000 Data Center Edition"},
    {50018, L"Windows 2000 Advance Server"},
    {50019, L"Windows 2000 Professional"},
    {50020, L"Windows NT Workstation"},
    {50021, L"Windows NT Server Enterprise"},
    {50022, L"Windows NT Server Standard"},
    {50023, L"Windows 95"},
    {50024, L"Windows 98"},
    {50025, L"Windows Millennium"},
    {50026, L"Windows Vista 64 bit"},
    {50027, L"Windows NT 3.51"},
    {50028, L"Windows 2000 Server"},
    {50029, L"Windows Server 2008 64 bit"},
    {50030, L"Windows Server 2008 R2"},
    {50031, L"Windows Server 2008 R2 64 bit"},
    {50032, L"Windows 7"},
    {50033, L"Windows 7 64 bit"},
    {50034, L"Windows 8"},
    {50035, L"Windows 8 64 bit"},
    {50036, L"Windows Server 2012"},
    {50037, L"Windows Server 2012 64 bit"},
    {50038, L"Windows 8.1"},
    {50039, L"Windows 8.1 64 bit"},
    {50040, L"Windows Server 2012 R2 64 bit"},
    {50041, L"Windows 10"},
    {50042, L"Windows 10 64 bit"},
    {50043, L"Windows 10 Server 64 bit"},
};

// The name of `id` in the list above; null for an id without a name.
inline const wchar_t* KnownOSNameOf(DWORD id) {
  for (const KnownOSName& known : kKnownOSNames) {
    if (known.id == id) return known.name;
  }
  return nullptr;
}

}  // namespace torvane::test
