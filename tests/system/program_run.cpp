/*
 * Starts a program whose standard output and standard error share one file, so a test can wait for
 * the program and then read that file. The constructor opens the file as an inheritable handle and
 * retries the start only when it fails with kWineLostStartError, recreating the file on each
 * attempt. started_ records a successful start and gates both Wait and the destructor. Call Wait
 * before Output, because the file is complete only once the program has ended; a program still
 * running when the object is destroyed is terminated.
 */
#include "tests/system/program_run.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace torvane::test {

ProgramRun::ProgramRun(std::wstring commandLine, const std::wstring& folder, std::wstring outputPath)
    : commandLine_(std::move(commandLine)), outputPath_(std::move(outputPath)) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  for (int attempt = 0; attempt < kWineStartAttempts; ++attempt) {
    const unique_hfile output(::CreateFileW(outputPath_.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                            CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
      ADD_FAILURE() << "cannot create " << testing::PrintToString(outputPath_) << ": " << ::GetLastError();
      return;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    // CreateProcessW may write into its command-line argument, which is why a writable member
    // buffer is passed. The TRUE lets the child inherit the file handle.
    if (::CreateProcessW(nullptr, commandLine_.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.c_str(), &startup,
                         process_.put())) {
      started_ = true;
      return;
    }
    const DWORD error = ::GetLastError();
    if (error != kWineLostStartError) {
      ADD_FAILURE() << "cannot start " << testing::PrintToString(commandLine_) << ": " << error;
      return;
    }
  }
  ADD_FAILURE() << "Wine lost every start of " << testing::PrintToString(commandLine_);
}

ProgramRun::~ProgramRun() {
  if (started_ && ::WaitForSingleObject(process_.process(), 0) != WAIT_OBJECT_0) {
    ::TerminateProcess(process_.process(), 1);  // leave no process behind
  }
}

DWORD ProgramRun::Wait() {
  if (!started_) return MAXDWORD;
  if (::WaitForSingleObject(process_.process(), 120000) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "timed out: " << testing::PrintToString(commandLine_);
    return MAXDWORD;
  }
  // If GetExitCodeProcess fails, MAXDWORD is returned, the same as for a program that did not run.
  DWORD exitCode = MAXDWORD;
  ::GetExitCodeProcess(process_.process(), &exitCode);
  return exitCode;
}

std::string ProgramRun::Output() const {
  std::string output = ReadFileBytes(outputPath_);
  std::erase(output, '\r');
  return output;
}

}  // namespace torvane::test
