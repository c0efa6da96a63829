// Stand-in for the product's settings library "tarnmisc.dll". Exports by ordinal only
// (imports/tarnmisc.def): 8 ReadProxySettings.
//
// Settings: "tarnmisc.standin.ini" beside the DLL, section [tarnmisc], read at every call; no
// file means the defaults (success, use_proxy 0, everything else empty or 0).
//   fails=1                ReadProxySettings returns 0 and leaves the record untouched
//   use_proxy=<n>          the use-proxy byte (the low 8 bits: 0, 1 or any other value)
//   server=<text>          the proxy server name (cut to 259 units and terminated)
//   port=<n>               the 32-bit port field as written (65536 + 8080 tests "low 16 bits")
//   user=<text>            the user name (cut to 255 units)
//   password=<text>        the password (cut to 255 units)
//   server_unterminated=1  all 260 units of the server field are 'S' (0x0053), no terminator
//   user_unterminated=1    all 256 units of the user field are 'U' (0x0055), no terminator
//   password_unterminated=1  all 256 units of the password field are 'P' (0x0050), no terminator
// The second flag byte and the trailing byte are always written 0.
//
// Contract check: the record must arrive all zero (the caller zeroes it); the journal says
// whether it did (zeroed=1|0) and the call goes on either way. A null record returns 0 and is
// journalled with "contract=broken".
//
// Journal: "tarnmisc.journal" beside the DLL, one UTF-8 line per call; `caller` is the file name
// of the calling module:
//   ReadProxySettings zeroed=1 result=1 use_proxy=1 server=localhost port=8080 user=u password=p caller=<module>
//   ReadProxySettings zeroed=1 result=1 use_proxy=1 server=!unterminated port=... caller=<module>
//   (likewise user=!unterminated and password=!unterminated)
//   ReadProxySettings zeroed=1 result=0 caller=<module>                     (fails=1)
//   ReadProxySettings record=(null) result=0 contract=broken caller=<module>
#include "base/bounded_string.h"
#include "base/win.h"
#include "standins/common/standin_runtime.h"

#include <cstddef>
#include <string>

namespace {

using torvane::standin::JournalLine;
using torvane::standin::ModuleNameAt;
using torvane::standin::Settings;

// The proxy record as this library fills it: byte-packed, little-endian, 1551 bytes. Declared
// here on its own, from the published layout: if the caller's idea of it differs, tests fail.
constexpr std::size_t kServerUnits = 260;
constexpr std::size_t kUserUnits = 256;
constexpr std::size_t kPasswordUnits = 256;

#pragma pack(push, 1)
struct ProxyRecord {
  BYTE useProxy;
  BYTE secondFlag;
  WCHAR server[kServerUnits];
  DWORD port;
  WCHAR user[kUserUnits];
  WCHAR password[kPasswordUnits];
  BYTE trailing;
};
#pragma pack(pop)

static_assert(sizeof(ProxyRecord) == 1551);
static_assert(offsetof(ProxyRecord, useProxy) == 0);
static_assert(offsetof(ProxyRecord, secondFlag) == 1);
static_assert(offsetof(ProxyRecord, server) == 2);
static_assert(offsetof(ProxyRecord, port) == 522);
static_assert(offsetof(ProxyRecord, user) == 526);
static_assert(offsetof(ProxyRecord, password) == 1038);
static_assert(offsetof(ProxyRecord, trailing) == 1550);

constexpr const wchar_t* kSettingsFile = L"tarnmisc.standin.ini";
constexpr const wchar_t* kSection = L"tarnmisc";
constexpr const wchar_t* kJournal = L"tarnmisc.journal";
constexpr WCHAR kUnterminatedServerUnit = L'S';
constexpr WCHAR kUnterminatedUserUnit = L'U';
constexpr WCHAR kUnterminatedPasswordUnit = L'P';

// Fills a text field from the setting `key`, or, when the flag `unterminatedKey` is set, every
// unit of it with `unit` and no terminator. True in the latter case.
template <std::size_t Units>
bool FillField(WCHAR (&field)[Units], const Settings& settings, const wchar_t* key, const wchar_t* unterminatedKey,
               WCHAR unit) {
  if (settings.Flag(unterminatedKey)) {
    for (WCHAR& u : field) u = unit;
    return true;
  }
  StringCchCopyW(field, Units, settings.Text(key).c_str());
  return false;
}

// The field as the journal shows it.
template <std::size_t Units>
std::wstring JournalText(const WCHAR (&field)[Units], bool unterminated) {
  return unterminated ? std::wstring(L"!unterminated") : std::wstring(field);
}

bool AllZero(const ProxyRecord* record) {
  const BYTE* bytes = reinterpret_cast<const BYTE*>(record);
  for (std::size_t i = 0; i < sizeof(ProxyRecord); ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}

BOOL ReadProxySettingsFor(ProxyRecord* record, const void* caller) {
  JournalLine line("ReadProxySettings");
  if (record == nullptr) {
    line.Add("record", "(null)").Add("result", "0").Add("contract", "broken");
    line.Add("caller", ModuleNameAt(caller)).AppendTo(kJournal);
    return FALSE;
  }
  line.Add("zeroed", AllZero(record) ? "1" : "0");
  const Settings settings(kSettingsFile, kSection);
  if (settings.Flag(L"fails")) {
    line.Add("result", "0").Add("caller", ModuleNameAt(caller)).AppendTo(kJournal);
    return FALSE;
  }

  // Built aside and copied whole, so the caller sees every byte as documented.
  ProxyRecord filled{};
  filled.useProxy = static_cast<BYTE>(settings.Number(L"use_proxy", 0) & 0xFF);
  filled.port = static_cast<DWORD>(settings.Number(L"port", 0) & 0xFFFFFFFF);
  const bool serverUnterminated =
      FillField(filled.server, settings, L"server", L"server_unterminated", kUnterminatedServerUnit);
  const bool userUnterminated = FillField(filled.user, settings, L"user", L"user_unterminated", kUnterminatedUserUnit);
  const bool passwordUnterminated =
      FillField(filled.password, settings, L"password", L"password_unterminated", kUnterminatedPasswordUnit);
  *record = filled;

  line.Add("result", "1").AddNumber("use_proxy", filled.useProxy);
  line.Add("server", JournalText(filled.server, serverUnterminated)).AddNumber("port", filled.port);
  line.Add("user", JournalText(filled.user, userUnterminated));
  line.Add("password", JournalText(filled.password, passwordUnterminated));
  line.Add("caller", ModuleNameAt(caller)).AppendTo(kJournal);
  return TRUE;
}

}  // namespace

// The export: a failure inside the stand-in itself (no memory) answers as a failure.
extern "C" BOOL WINAPI ReadProxySettings(ProxyRecord* pSettings) {
  try {
    return ReadProxySettingsFor(pSettings, __builtin_return_address(0));
  } catch (...) {
    return FALSE;
  }
}
