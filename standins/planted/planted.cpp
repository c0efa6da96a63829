// A DLL planted beside a program under the name of a system library ("userenv.dll",
// "wtsapi32.dll"), as someone who can write to the program's folder might. It exports what the
// console-user launcher looks up in those libraries, and each export fails with
// ERROR_ACCESS_DENIED, so a launcher that took the planted copy also fails.
//
// No settings. Journal: "planted.journal" beside the DLL, one UTF-8 line when the DLL is loaded
// and one per call; `as` is the file name it was loaded under, `process` the program's file name:
//   loaded as=userenv.dll process=PLANT.exe
//   CreateEnvironmentBlock result=0 error=5 as=userenv.dll
//   DestroyEnvironmentBlock result=0 error=5 as=userenv.dll
//   WTSQueryUserToken session=1 result=0 error=5 as=wtsapi32.dll
// An empty or missing journal means that nobody loaded it.
#include "base/win.h"
#include "standins/common/standin_runtime.h"

#include <string>

namespace {

constexpr const wchar_t* kJournal = L"planted.journal";
constexpr DWORD kRefusal = ERROR_ACCESS_DENIED;

std::wstring FileNameOf(HMODULE module) {
  WCHAR path[MAX_PATH] = {};
  const DWORD length = ::GetModuleFileNameW(module, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"?";
  const std::wstring full(path, length);
  return full.substr(full.find_last_of(L'\\') + 1);
}

BOOL Refuse(torvane::standin::JournalLine& line) {
  line.AddNumber("result", 0).AddNumber("error", kRefusal).Add("as", FileNameOf(torvane::standin::ThisModule()));
  line.AppendTo(kJournal);
  ::SetLastError(kRefusal);
  return FALSE;
}

}  // namespace

extern "C" __declspec(dllexport) BOOL WINAPI CreateEnvironmentBlock(LPVOID*, HANDLE, BOOL) {
  torvane::standin::JournalLine line("CreateEnvironmentBlock");
  return Refuse(line);
}

extern "C" __declspec(dllexport) BOOL WINAPI DestroyEnvironmentBlock(LPVOID) {
  torvane::standin::JournalLine line("DestroyEnvironmentBlock");
  return Refuse(line);
}

extern "C" __declspec(dllexport) BOOL WINAPI WTSQueryUserToken(ULONG sessionId, PHANDLE) {
  torvane::standin::JournalLine line("WTSQueryUserToken");
  line.AddNumber("session", sessionId);
  return Refuse(line);
}

BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    torvane::standin::JournalLine("loaded")
        .Add("as", FileNameOf(torvane::standin::ThisModule()))
        .Add("process", FileNameOf(nullptr))
        .AppendTo(kJournal);
  }
  return TRUE;
}
