// The tools suite's folder with tvupgrade.exe and the libraries it needs, and a tool left running
// until the test ends it (tvupgrade log --follow).
#pragma once

#include "base/win.h"
#include "tests/support/program_run.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <vector>

namespace torvane::test {

// A folder with tvupgrade.exe and the libraries it needs to start and to download.
class ToolFolder {
 public:
  ToolFolder();
  const TempFolder& folder() const { return folder_; }
  ToolRun Run(const std::vector<std::wstring>& args) const;
  std::wstring program() const { return folder_ / L"tvupgrade.exe"; }

 private:
  TempFolder folder_;
};

// Starts `program` with `args` from C:\ and leaves it running: a process that runs until it is
// ended. Its standard output goes to "tool.out" in `scratchFolder`. The destructor ends it if it
// still runs.
class RunningTool {
 public:
  RunningTool(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& scratchFolder);

  bool started() const { return run_.started(); }
  // Standard output so far, line ends turned into "\n".
  std::string Output() const { return run_.Output(); }
  // Waits, checking the output about every 50 ms, until it holds `text`; false when it does not
  // within `timeoutMs` or the process ended.
  bool WaitForOutput(const std::string& text, DWORD timeoutMs = 60000) const;
  // Ends the process; its exit code.
  DWORD End() { return run_.End(); }
  bool HasEnded() const { return run_.Ended(); }

 private:
  ProgramRun run_;
};

}  // namespace torvane::test
