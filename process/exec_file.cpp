/*
 * Starts a program from a writable command line through CreateProcessW and, when asked, waits for
 * it; each step and failure is written to the log under the function's name.
 */
#include "process/exec_file.h"

#include "base/operation_log.h"
#include "base/unique_resource.h"

namespace {
constexpr std::size_t kMessageCapacity = 4096;
}  // namespace

bool ExecFile(LPWSTR commandLine, int wait) {
  const torvane::OperationLog log(L"ExecFile");
  log.info(L"Entry");

  if (commandLine == nullptr) {
    log.error(L"NULL parameter received");
    return false;
  }
  log.info(commandLine);

  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  torvane::unique_process_information process;
  if (!::CreateProcessW(nullptr, commandLine, nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        process.put())) {
    log.errorf<kMessageCapacity>(L"CreateProcess failed for : (%u)", static_cast<unsigned>(::GetLastError()));
    return false;
  }

  // Only the value 1 waits, and the wait has no time-out, so a program that never ends keeps this
  // call blocked.
  if (wait == 1) {
    log.info(L"Before WaitForSingleObject");
    ::WaitForSingleObject(process.process(), INFINITE);
    log.info(L"After WaitForSingleObject");
  }
  process.reset();

  log.info(L"Exit");
  return true;
}
