// Running a host program (tvupgrade.exe) as a real process, as an administrator's console or a
// script would, and keeping what it printed.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <vector>

namespace torvane::test {

struct ToolRun {
  DWORD exitCode = MAXDWORD;  // as a Windows parent sees it: all 32 bits
  std::string out;            // standard output as printed, line ends turned into "\n"
  std::string err;            // standard error, likewise
};

// Runs `program` with `args` (each quoted on the command line) from the current folder
// `currentFolder`; its standard output and error go to files in `scratchFolder`, which must
// exist. A start failure or a run longer than two minutes fails the current test.
ToolRun RunTool(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& scratchFolder,
                const wchar_t* currentFolder = L"C:\\");

// Starts `program` with `args` like RunTool and leaves it running: a process that runs until it
// is ended (tvupgrade log --follow). Its standard output goes to "tool.out" in `scratchFolder`.
// The destructor ends it if it still runs.
class RunningTool {
 public:
  RunningTool(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& scratchFolder);
  RunningTool(const RunningTool&) = delete;
  RunningTool& operator=(const RunningTool&) = delete;
  ~RunningTool();

  bool started() const { return process_.process() != nullptr; }
  // Standard output so far, line ends turned into "\n".
  std::string Output() const;
  // Waits, checking the output about every 50 ms, until it holds `text`; false when it does not
  // within `timeoutMs` or the process ended.
  bool WaitForOutput(const std::string& text, DWORD timeoutMs = 60000) const;
  // Ends the process; its exit code.
  DWORD End();
  bool HasEnded() const;

 private:
  std::wstring outPath_;
  unique_process_information process_;
};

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

// UTF-8 form of UTF-16 text, as the tools print paths and URLs.
std::string Utf8(const std::wstring& text);

}  // namespace torvane::test
