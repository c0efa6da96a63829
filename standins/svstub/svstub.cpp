// Stand-in for the protection feature's stub library "svstub.dll". Exports by name:
//   BYTE IsSolvitraSupportedOS()
//   BYTE IsSolvitraInstalled()
//   BYTE LoadSolvitraInterfaceAndGetProcAddress(LPCSTR name, HANDLE* interface, function** out,
//                                               DWORD* error)
//   BYTE UnLoadSolvitraInterface(HANDLE interface, DWORD* error)   (not in the second build)
// The interface hands out its own "SV_TrustMe" and "SV_UntrustMe", both
//   BYTE function(ULONGLONG processId, DWORD* error)
// The second build (SVSTUB_WITHOUT_UNLOAD, bin\svstub_nounload\svstub.dll) lacks
// UnLoadSolvitraInterface.
//
// Settings: "svstub.ini" beside the DLL, section [svstub], read at every call; no file means the
// defaults. Results are bytes (the low 8 bits of the setting are returned).
//   supported=<n>      IsSolvitraSupportedOS's result (default 1)
//   installed=<n>      IsSolvitraInstalled's result (default 1)
//   load=<n>           LoadSolvitraInterfaceAndGetProcAddress's result (default 1); 0 writes
//   load_error=<n>       this error (default 0)
//   handle=<n>         the interface handle handed out (default 1; decimal or 0x-hexadecimal)
//   function=0         hands out a null function pointer with a result of 1 (default 1)
//   trust=<n>          SV_TrustMe's result (default 1); 0 writes
//   trust_error=<n>      this error (default 0)
//   untrust=<n>        SV_UntrustMe's result (default 1); 0 writes
//   untrust_error=<n>    this error (default 0)
//   unload=<n>         UnLoadSolvitraInterface's result (default 1); 0 writes
//   unload_error=<n>     this error (default 0)
// A function name other than "SV_TrustMe" and "SV_UntrustMe" gets 0 and error 127
// (ERROR_PROC_NOT_FOUND) when loading would otherwise succeed. A success leaves the error
// variable as it was.
//
// Contract checks: the interface loading wants every pointer set and the handle and the error
// preset to 0; the trust functions want the error pointer set and the process id of the process
// they run in; the unloading wants the handle it handed out and the error pointer set. A call
// that breaks them returns 0, touches nothing and is journalled with "contract=broken".
//
// Journal: "svstub.journal" beside the DLL, one UTF-8 line per call, written at once; arguments
// as received (`error=` is the error variable's value on entry), then the result and what was
// handed out; numbers in decimal:
//   IsSolvitraSupportedOS result=1
//   IsSolvitraInstalled result=1
//   LoadSolvitraInterfaceAndGetProcAddress name=SV_TrustMe handle=0 error=0 result=1 handle_out=1
//   LoadSolvitraInterfaceAndGetProcAddress name=SV_TrustMe handle=0 error=0 result=0 error_out=5
//   SV_TrustMe process=1234 error=0 result=1
//   SV_UntrustMe process=1234 error=0 result=0 error_out=5
//   UnLoadSolvitraInterface handle=1 error=0 result=1
//   UnLoadSolvitraInterface handle=1 error=5 result=0 error_out=6
//   <export> ... contract=broken
#include "base/win.h"
#include "standins/common/standin_runtime.h"

#include <cstring>
#include <string>

namespace {

using torvane::standin::JournalLine;
using torvane::standin::Settings;

using TrustFunction = BYTE WINAPI(ULONGLONG ullProcessId, DWORD* pdwError);

constexpr const wchar_t* kSettingsFile = L"svstub.ini";
constexpr const wchar_t* kSection = L"svstub";
constexpr const wchar_t* kJournal = L"svstub.journal";

constexpr const char* kTrustName = "SV_TrustMe";
constexpr const char* kUntrustName = "SV_UntrustMe";
constexpr DWORD kUnknownFunction = ERROR_PROC_NOT_FOUND;  // 127
constexpr unsigned long long kDefaultHandle = 1;
constexpr BYTE kFailed = 0;

BYTE Result(const Settings& settings, const wchar_t* key) {
  return static_cast<BYTE>(settings.Number(key, 1) & 0xFF);
}

DWORD Error(const Settings& settings, const wchar_t* key) {
  return static_cast<DWORD>(settings.Number(key, 0) & 0xFFFFFFFF);
}

HANDLE ConfiguredHandle(const Settings& settings) {
  return reinterpret_cast<HANDLE>(static_cast<ULONG_PTR>(settings.Number(L"handle", kDefaultHandle)));
}

unsigned long long HandleNumber(HANDLE handle) { return reinterpret_cast<ULONG_PTR>(handle); }

BYTE Broken(JournalLine& line) {
  line.Add("result", "0").Add("contract", "broken").AppendTo(kJournal);
  return kFailed;
}

// Journals the result; on failure writes the configured error and journals it too.
BYTE Finish(JournalLine& line, BYTE result, DWORD* pdwError, DWORD dwError) {
  line.AddNumber("result", result);
  if (result == kFailed) {
    *pdwError = dwError;
    line.AddNumber("error_out", dwError);
  }
  line.AppendTo(kJournal);
  return result;
}

BYTE TrustCall(const char* name, const wchar_t* resultKey, const wchar_t* errorKey, ULONGLONG ullProcessId,
               DWORD* pdwError) {
  JournalLine line(name);
  line.AddNumber("process", ullProcessId);
  if (pdwError == nullptr) return Broken(line);
  line.AddNumber("error", *pdwError);
  if (ullProcessId != ::GetCurrentProcessId()) return Broken(line);
  const Settings settings(kSettingsFile, kSection);
  return Finish(line, Result(settings, resultKey), pdwError, Error(settings, errorKey));
}

BYTE WINAPI TrustMe(ULONGLONG ullProcessId, DWORD* pdwError) {
  try {
    return TrustCall(kTrustName, L"trust", L"trust_error", ullProcessId, pdwError);
  } catch (...) {
    return kFailed;
  }
}

BYTE WINAPI UntrustMe(ULONGLONG ullProcessId, DWORD* pdwError) {
  try {
    return TrustCall(kUntrustName, L"untrust", L"untrust_error", ullProcessId, pdwError);
  } catch (...) {
    return kFailed;
  }
}

BYTE Answer(const char* name, const wchar_t* key) {
  const BYTE result = Result(Settings(kSettingsFile, kSection), key);
  JournalLine(name).AddNumber("result", result).AppendTo(kJournal);
  return result;
}

BYTE LoadInterface(LPCSTR pszFunctionName, HANDLE* phInterface, TrustFunction** ppFunction, DWORD* pdwError) {
  JournalLine line("LoadSolvitraInterfaceAndGetProcAddress");
  line.Add("name", pszFunctionName == nullptr ? std::string_view("(null)") : std::string_view(pszFunctionName));
  if (phInterface == nullptr || ppFunction == nullptr || pdwError == nullptr) return Broken(line);
  line.AddNumber("handle", HandleNumber(*phInterface)).AddNumber("error", *pdwError);
  if (pszFunctionName == nullptr || *phInterface != nullptr || *pdwError != 0) return Broken(line);

  const Settings settings(kSettingsFile, kSection);
  const BYTE result = Result(settings, L"load");
  if (result == kFailed) return Finish(line, result, pdwError, Error(settings, L"load_error"));
  TrustFunction* function = nullptr;
  if (std::strcmp(pszFunctionName, kTrustName) == 0) {
    function = &TrustMe;
  } else if (std::strcmp(pszFunctionName, kUntrustName) == 0) {
    function = &UntrustMe;
  } else {
    return Finish(line, kFailed, pdwError, kUnknownFunction);
  }
  if (settings.Number(L"function", 1) == 0) function = nullptr;
  *phInterface = ConfiguredHandle(settings);
  *ppFunction = function;
  line.AddNumber("result", result).AddNumber("handle_out", HandleNumber(*phInterface));
  if (function == nullptr) line.Add("function", "(null)");
  line.AppendTo(kJournal);
  return result;
}

[[maybe_unused]] BYTE UnloadInterface(HANDLE hInterface, DWORD* pdwError) {
  JournalLine line("UnLoadSolvitraInterface");
  line.AddNumber("handle", HandleNumber(hInterface));
  if (pdwError == nullptr) return Broken(line);
  line.AddNumber("error", *pdwError);
  const Settings settings(kSettingsFile, kSection);
  if (hInterface != ConfiguredHandle(settings)) return Broken(line);
  return Finish(line, Result(settings, L"unload"), pdwError, Error(settings, L"unload_error"));
}

}  // namespace

// The exports: a failure inside the stand-in itself (no memory) answers as a failure.
extern "C" __declspec(dllexport) BYTE WINAPI IsSolvitraSupportedOS() {
  try {
    return Answer("IsSolvitraSupportedOS", L"supported");
  } catch (...) {
    return kFailed;
  }
}

extern "C" __declspec(dllexport) BYTE WINAPI IsSolvitraInstalled() {
  try {
    return Answer("IsSolvitraInstalled", L"installed");
  } catch (...) {
    return kFailed;
  }
}

extern "C" __declspec(dllexport) BYTE WINAPI LoadSolvitraInterfaceAndGetProcAddress(LPCSTR pszFunctionName,
                                                                                      HANDLE* phInterface,
                                                                                      TrustFunction** ppFunction,
                                                                                      DWORD* pdwError) {
  try {
    return LoadInterface(pszFunctionName, phInterface, ppFunction, pdwError);
  } catch (...) {
    return kFailed;
  }
}

#ifndef SVSTUB_WITHOUT_UNLOAD
extern "C" __declspec(dllexport) BYTE WINAPI UnLoadSolvitraInterface(HANDLE hInterface, DWORD* pdwError) {
  try {
    return UnloadInterface(hInterface, pdwError);
  } catch (...) {
    return kFailed;
  }
}
#endif
