// "kovaux.dll": a library that a variant of the download stand-in imports ("kovrasm_aux.dll",
// copied as "kovrasm.dll"), as the real download library may need libraries of its own. Tests
// place it beside the download library or elsewhere (the current folder) and see where it is
// found: a library from the current folder is one that anybody who chose that folder planted.
//
// Export: KovauxPresent() returns 1. No settings. Journal: "kovaux.journal" beside the DLL, one
// UTF-8 line when it is loaded; `folder` is the folder it was loaded from, `process` the
// program's file name:
//   loaded folder=C:\TV000001\ process=tvupgrade.exe
// An empty or missing journal means that nobody loaded it.
#include "base/win.h"
#include "standins/common/standin_runtime.h"

#include <string>

namespace {

std::wstring ProgramName() {
  WCHAR path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"?";
  const std::wstring full(path, length);
  return full.substr(full.find_last_of(L'\\') + 1);
}

}  // namespace

extern "C" __declspec(dllexport) int WINAPI KovauxPresent() { return 1; }

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    torvane::standin::JournalLine("loaded")
        .Add("folder", torvane::standin::ThisFolder())
        .Add("process", ProgramName())
        .AppendTo(L"kovaux.journal");
  }
  return TRUE;
}
