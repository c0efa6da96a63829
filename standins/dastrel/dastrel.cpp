// Stand-in for the product's version-information library "dastrel.dll". Exports by ordinal only
// (imports/dastrel.def): 20 GetVersionNumeric, 2 MapInstallationEventName.
//
// Settings: "dastrel.standin.ini" beside the DLL, section [dastrel], read at every call; no file
// means the defaults.
//   major=<n>     GetVersionNumeric's major byte (default 7; the low 8 bits are used)
//   minor=<n>     its minor byte (default 0)
//   fails=1       GetVersionNumeric fails: returns 0, leaves the record untouched and sets the
//                 error value to 1627 (ERROR_FUNCTION_FAILED)
//   names=<list>  answers of MapInstallationEventName, separated by "|", one per call counted
//                 from the DLL's load (the last one answers every further call):
//                   "-"              declines: returns 0, the output buffer is untouched
//                   "!unterminated"  fills all `cchMappedName` units with 'X', no terminator,
//                                    and returns 1
//                   any other text   copied into the output (cut to fit, terminated), returns 1
//                 An empty or missing list declines every call.
//
// Contract checks: GetVersionNumeric wants both reserved arguments 0 and both pointers set;
// MapInstallationEventName wants both pointers set and a capacity of 512. A call that breaks
// them returns 0, touches nothing and is journalled with "contract=broken".
//
// Journal: "dastrel.journal" beside the DLL, one UTF-8 line per call; `caller` is the file name
// of the module that made the call ("torvane.exe", "kovrasm.dll"), `name` and `mapped` are
// written as UTF-8, a null pointer as "(null)":
//   GetVersionNumeric reserved1=0 reserved2=0 result=1 major=7 minor=0 caller=<module>
//   GetVersionNumeric reserved1=0 reserved2=0 result=0 error=1627 caller=<module>
//   GetVersionNumeric reserved1=<n> reserved2=<n> result=0 contract=broken caller=<module>
//   MapInstallationEventName name=<in> capacity=512 result=1 mapped=<out> caller=<module>
//   MapInstallationEventName name=<in> capacity=512 result=1 mapped=!unterminated caller=<module>
//   MapInstallationEventName name=<in> capacity=512 result=0 mapped=- caller=<module>
//   MapInstallationEventName name=<in> capacity=<n> result=0 contract=broken caller=<module>
// On success GetVersionNumeric sets the error value to 0.
#include "base/bounded_string.h"
#include "base/win.h"
#include "standins/common/standin_runtime.h"

#include <atomic>
#include <string>
#include <vector>

namespace {

using torvane::standin::JournalLine;
using torvane::standin::ModuleNameAt;
using torvane::standin::Settings;

// The version record as this library fills it; only the first two bytes carry meaning.
struct VersionRecord {
  BYTE major;
  BYTE minor;
  BYTE reserved[2];
};
static_assert(sizeof(VersionRecord) == 4);

constexpr const wchar_t* kSettingsFile = L"dastrel.standin.ini";
constexpr const wchar_t* kSection = L"dastrel";
constexpr const wchar_t* kJournal = L"dastrel.journal";

constexpr DWORD kDefaultMajor = 7;
constexpr DWORD kDefaultMinor = 0;
constexpr DWORD kVersionQueryFailed = ERROR_FUNCTION_FAILED;  // 1627
constexpr DWORD kMappedNameCapacity = 512;
constexpr wchar_t kNameSeparator = L'|';
constexpr const wchar_t* kDecline = L"-";
constexpr const wchar_t* kUnterminated = L"!unterminated";

// Calls of MapInstallationEventName since the DLL was loaded.
std::atomic<unsigned> g_mapCalls{0};

std::vector<std::wstring> SplitNames(const std::wstring& list) {
  std::vector<std::wstring> names;
  if (list.empty()) return names;
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = list.find(kNameSeparator, start);
    names.push_back(list.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
    if (end == std::wstring::npos) return names;
    start = end + 1;
  }
}

BOOL GetVersionNumericFor(VersionRecord* version, DWORD reserved1, DWORD reserved2, DWORD* error, const void* caller) {
  JournalLine line("GetVersionNumeric");
  line.AddNumber("reserved1", reserved1).AddNumber("reserved2", reserved2);
  if (version == nullptr || error == nullptr || reserved1 != 0 || reserved2 != 0) {
    line.Add("result", "0").Add("contract", "broken").Add("caller", ModuleNameAt(caller)).AppendTo(kJournal);
    return FALSE;
  }
  const Settings settings(kSettingsFile, kSection);
  if (settings.Flag(L"fails")) {
    *error = kVersionQueryFailed;
    line.Add("result", "0").AddNumber("error", kVersionQueryFailed).Add("caller", ModuleNameAt(caller)).AppendTo(kJournal);
    return FALSE;
  }
  version->major = static_cast<BYTE>(settings.Number(L"major", kDefaultMajor) & 0xFF);
  version->minor = static_cast<BYTE>(settings.Number(L"minor", kDefaultMinor) & 0xFF);
  *error = 0;
  line.Add("result", "1").AddNumber("major", version->major).AddNumber("minor", version->minor);
  line.Add("caller", ModuleNameAt(caller)).AppendTo(kJournal);
  return TRUE;
}

BOOL MapInstallationEventNameFor(LPCWSTR name, LPWSTR mapped, DWORD capacity, const void* caller) {
  JournalLine line("MapInstallationEventName");
  line.Add("name", name).AddNumber("capacity", capacity);
  if (name == nullptr || mapped == nullptr || capacity != kMappedNameCapacity) {
    line.Add("result", "0").Add("contract", "broken").Add("caller", ModuleNameAt(caller)).AppendTo(kJournal);
    return FALSE;
  }
  const unsigned call = g_mapCalls++;
  const std::vector<std::wstring> answers = SplitNames(Settings(kSettingsFile, kSection).Text(L"names"));
  const std::wstring answer = answers.empty() ? kDecline : answers[call < answers.size() ? call : answers.size() - 1];

  BOOL result = TRUE;
  if (answer == kDecline) {
    result = FALSE;
    line.Add("result", "0").Add("mapped", "-");
  } else if (answer == kUnterminated) {
    for (DWORD i = 0; i < capacity; ++i) mapped[i] = L'X';
    line.Add("result", "1").Add("mapped", "!unterminated");
  } else {
    StringCchCopyW(mapped, capacity, answer.c_str());  // cut to fit, as documented
    line.Add("result", "1").Add("mapped", mapped);
  }
  line.Add("caller", ModuleNameAt(caller)).AppendTo(kJournal);
  return result;
}

}  // namespace

// The exports: a failure inside the stand-in itself (no memory) answers as a failure.
extern "C" BOOL WINAPI GetVersionNumeric(VersionRecord* pVersion, DWORD dwReserved1, DWORD dwReserved2, DWORD* pdwError) {
  try {
    return GetVersionNumericFor(pVersion, dwReserved1, dwReserved2, pdwError, __builtin_return_address(0));
  } catch (...) {
    return FALSE;
  }
}

extern "C" BOOL WINAPI MapInstallationEventName(LPCWSTR pszName, LPWSTR pszMappedName, DWORD cchMappedName) {
  try {
    return MapInstallationEventNameFor(pszName, pszMappedName, cchMappedName, __builtin_return_address(0));
  } catch (...) {
    return FALSE;
  }
}
