#include "process/shell_execute_and_wait.h"

#include "process/process_launchers_internal.h"

namespace {

constexpr BYTE kWaitUntilEnded = 1;
// A process handle back, the request finished before the call returns, no error dialogs.
constexpr ULONG kShellMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;

}  // namespace

bool ShellExecuteAndWait(LPCWSTR file, LPCWSTR verb, LPCWSTR parameters, int show, BYTE wait, DWORD* exitCode) {
  if (file == nullptr || verb == nullptr || parameters == nullptr || exitCode == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const torvane::internal::LauncherCalls& calls = torvane::internal::CurrentLauncherCalls();

  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  info.fMask = kShellMask;
  info.lpVerb = verb;
  info.lpFile = file;
  info.lpParameters = parameters;
  info.nShow = show;
  if (!calls.shellExecuteEx(&info)) return false;

  // The shell may serve a request through a process that already runs (DDE, a single-instance
  // program): then there is nothing to wait for or to read.
  if (info.hProcess == nullptr) return true;
  const torvane::internal::launcher_handle process(info.hProcess);

  if (wait == kWaitUntilEnded) calls.waitForSingleObject(process.get(), INFINITE);
  calls.getExitCodeProcess(process.get(), exitCode);  // its own result does not change ours
  return true;
}
