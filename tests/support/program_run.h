// Programs run as an administrator's console or a script would run them, with their standard
// output and error going to files, so that a test can read what they printed. Several may run
// at the same time.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"
#include "tests/support/narrow_text.h"

#include <string>
#include <vector>

namespace torvane::test {

class ProgramRun {
 public:
  // Starts `commandLine` in `folder` with standard input NUL, standard output going to
  // `outputPath` and standard error to `errorPath` (empty: the same file); both are created or
  // replaced. A start failure fails the current test.
  ProgramRun(const std::wstring& commandLine, const std::wstring& folder, std::wstring outputPath,
             std::wstring errorPath = {});
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  // Ends a program still running: a failed test leaves no process behind.
  ~ProgramRun();

  bool started() const { return process_.process() != nullptr; }
  // True when the program has ended or never started.
  bool Ended() const;
  // Waits for the end (two minutes at most; longer fails the test) and returns the exit code as
  // a Windows parent sees it (all 32 bits), MAXDWORD when the program did not run or end.
  DWORD Wait();
  // Ends a program that still runs (a test ends a program that would run until Ctrl+C so) and
  // returns its exit code; MAXDWORD when it never started.
  DWORD End();
  // What the program printed on standard output and on standard error, CR LF turned into LF.
  std::string Output() const;
  std::string Error() const;

 private:
  std::wstring commandLine_;
  std::wstring outputPath_;
  std::wstring errorPath_;
  unique_process_information process_;
};

struct ToolRun {
  DWORD exitCode = MAXDWORD;  // as a Windows parent sees it: all 32 bits
  std::string out;            // standard output as printed, line ends turned into "\n"
  std::string err;            // standard error, likewise
};

// The command line of `program` with `args`, each quoted.
std::wstring CommandLineOf(const std::wstring& program, const std::vector<std::wstring>& args);

// Runs `program` with `args` (each quoted on the command line) from the current folder
// `currentFolder` and waits for it; its standard output and error go to files in
// `scratchFolder`, which must exist.
ToolRun RunTool(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& scratchFolder,
                const std::wstring& currentFolder = L"C:\\");

}  // namespace torvane::test
