#include "base/dll_search.h"

#include "base/system_function.h"

bool RemoveCurrentFolderFromDllSearch() {
  // Every x64 release of NT 5.2 has SetDllDirectoryW; it is looked up all the same, so that its
  // absence is a failure of this call and not of the program's start.
  auto* const setDllDirectory =
      torvane::FindSystemFunction<decltype(::SetDllDirectoryW)>(::GetModuleHandleW(L"kernel32.dll"), "SetDllDirectoryW");
  if (setDllDirectory == nullptr) return false;
  // Any directory set here takes the current folder's place in the search. The system folder is
  // searched anyway, so naming it changes nothing else. (An empty text does the same on Windows,
  // but Wine takes it for "none set" and keeps the current folder.)
  WCHAR szSystem[MAX_PATH] = {};
  const UINT cchSystem = ::GetSystemDirectoryW(szSystem, MAX_PATH);
  if (cchSystem == 0 || cchSystem >= MAX_PATH) return setDllDirectory(L"") != FALSE;
  return setDllDirectory(szSystem) != FALSE;
}
