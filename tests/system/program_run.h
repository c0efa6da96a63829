// Programs started with their standard output and error going to a file, so a test can read
// what they printed. Several may run at the same time.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"

#include <string>

namespace torvane::test {

class ProgramRun {
 public:
  // Starts `commandLine` in `folder` with its output going to `outputPath` (created or
  // replaced). A start that Wine loses is made again; any other start failure fails the test.
  ProgramRun(std::wstring commandLine, const std::wstring& folder, std::wstring outputPath);
  ProgramRun(const ProgramRun&) = delete;
  ProgramRun& operator=(const ProgramRun&) = delete;
  ~ProgramRun();

  // Waits for the end (two minutes at most; longer fails the test) and returns the exit code as
  // a Windows parent sees it (all 32 bits), MAXDWORD when the program did not run.
  DWORD Wait();
  // What the program printed, with CR LF turned into LF.
  std::string Output() const;

 private:
  std::wstring commandLine_;
  std::wstring outputPath_;
  unique_process_information process_;
  bool started_ = false;
};

}  // namespace torvane::test
