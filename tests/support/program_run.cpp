/*
 * Runs a program with its standard handles redirected to files and lets a test wait for it, end it
 * and read what it printed. The constructor opens NUL for input and creates the output and error
 * files as inheritable handles, then starts the process with them; its own copies close when it
 * returns, and the child keeps the inherited ones. Wait, End and Ended work on the process handle
 * in process_, and Output and Error read the files back. RunTool chains these steps for a program
 * run to its end.
 */
#include "tests/support/program_run.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace torvane::test {
namespace {

constexpr DWORD kRunLimitMs = 120000;

// A file the child inherits as one of its standard handles.
unique_hfile InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  // TRUE makes the handle inheritable, as StartProcess needs with inheritHandles set; shared read
  // and write let the test read a file while the child still writes it.
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return unique_hfile(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

// Removes every CR, not only those before LF: "a\r\nb\r" becomes "a\nb".
std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

}  // namespace

ProgramRun::ProgramRun(const std::wstring& commandLine, const std::wstring& folder, std::wstring outputPath,
                       std::wstring errorPath)
    : commandLine_(commandLine), outputPath_(std::move(outputPath)), errorPath_(std::move(errorPath)) {
  const unique_hfile input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
  const unique_hfile output = InheritableFile(outputPath_, GENERIC_WRITE, CREATE_ALWAYS);
  // With no error path, error stays empty and the child's standard error shares the output handle.
  const unique_hfile error =
      errorPath_.empty() ? unique_hfile() : InheritableFile(errorPath_, GENERIC_WRITE, CREATE_ALWAYS);
  // After this failure process_ stays empty, so started() is false and Wait and End return
  // MAXDWORD.
  if (!input || !output || (!errorPath_.empty() && !error)) {
    ADD_FAILURE() << "cannot create the standard handles for " << testing::PrintToString(commandLine_) << ": "
                  << ::GetLastError();
    return;
  }
  StartOptions options;
  options.currentFolder = folder.c_str();
  options.input = input.get();
  options.output = output.get();
  options.error = errorPath_.empty() ? output.get() : error.get();
  options.inheritHandles = true;
  const DWORD startError = StartProcess(commandLine_, options, *process_.put());
  if (startError != 0) {
    ADD_FAILURE() << "cannot start " << testing::PrintToString(commandLine_) << ": error " << startError;
  }
}

ProgramRun::~ProgramRun() {
  if (!Ended()) ::TerminateProcess(process_.process(), 1);
}

bool ProgramRun::Ended() const {
  // A zero timeout only polls: WAIT_OBJECT_0 means the process has ended.
  return !started() || ::WaitForSingleObject(process_.process(), 0) == WAIT_OBJECT_0;
}

DWORD ProgramRun::Wait() {
  if (!started()) return MAXDWORD;
  // Anything but WAIT_OBJECT_0 within 120000 ms, a timeout or a failed wait, counts as not ended.
  if (::WaitForSingleObject(process_.process(), kRunLimitMs) != WAIT_OBJECT_0) {
    ADD_FAILURE() << "timed out: " << testing::PrintToString(commandLine_);
    return MAXDWORD;
  }
  // Stays MAXDWORD if GetExitCodeProcess fails.
  DWORD exitCode = MAXDWORD;
  ::GetExitCodeProcess(process_.process(), &exitCode);
  return exitCode;
}

DWORD ProgramRun::End() {
  if (!started()) return MAXDWORD;
  // TerminateProcess gives exit code 1, which Wait then collects once the process is gone.
  if (!Ended()) ::TerminateProcess(process_.process(), 1);
  return Wait();
}

std::string ProgramRun::Output() const { return WithoutCarriageReturns(ReadFileBytes(outputPath_)); }

std::string ProgramRun::Error() const {
  return errorPath_.empty() ? std::string() : WithoutCarriageReturns(ReadFileBytes(errorPath_));
}

std::wstring CommandLineOf(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring commandLine = Quote(program);
  for (const std::wstring& arg : args) commandLine += L" " + Quote(arg);
  return commandLine;
}

ToolRun RunTool(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& scratchFolder,
                const std::wstring& currentFolder) {
  // The files have fixed names, so each run in the same scratch folder replaces the previous run's
  // tool.out and tool.err.
  ProgramRun started(CommandLineOf(program, args), currentFolder, scratchFolder + L"tool.out", scratchFolder + L"tool.err");
  ToolRun run;
  // Output and error are read only after Wait returns, when the program has ended or timed out.
  run.exitCode = started.Wait();
  run.out = started.Output();
  run.err = started.Error();
  return run;
}

}  // namespace torvane::test
