// torvane.exe: runs the agent's set-up program beside it silently with the agent's
// configuration file, waits for it, and exits with 0 whatever happened. No window, no command
// line; every step goes to the trace log.
#include "base/dll_search.h"
#include "process/exec_file.h"
#include "base/module_path.h"
#include "base/operation_log.h"
#include "launcher/setup_command.h"

#include <tchar.h>

namespace {
constexpr std::size_t kMessageCapacity = 4096;
}  // namespace

int WINAPI _tWinMain(HINSTANCE, HINSTANCE, LPTSTR, int) {
  RemoveCurrentFolderFromDllSearch();
  using torvane::SetupCommandStep;
  const torvane::OperationLog log(L"_tWinMain");
  log.info(L"Entry");

  WCHAR szPath[torvane::SetupPathCapacity] = {};
  if (!GetModulePath(szPath, torvane::SetupPathCapacity)) {
    log.error(L"GetModulePath failed");
    return 0;
  }

  const torvane::SetupCommandResult built = torvane::BuildSetupCommandLine(szPath);
  if (built.failedStep == SetupCommandStep::Format) {
    log.errorf<kMessageCapacity>(L"StringCchPrintf\t failed - szAgUnInst : (%08X)", static_cast<unsigned>(built.hr));
    return 0;
  }
  if (built.failedStep == SetupCommandStep::Append) {
    log.errorf<kMessageCapacity>(L"StringCchCat\t failed - szAgUnInst : (%08X)", static_cast<unsigned>(built.hr));
    return 0;
  }

  log.infof<kMessageCapacity>(L"AgUnInst : %s", szPath);
  log.info(L"Before ExecFile");
  if (!ExecFile(szPath, 1)) {
    log.error(L"ExecFile failed");
    return 0;
  }
  log.info(L"After ExecFile");
  log.info(L"Exit");
  return 0;
}
