/*
 * Copies tvupgrade.exe and the kProductStandins files into a temporary folder, runs the tool from
 * there to completion, or leaves it running and polls its captured output.
 */
#include "tests/tools/tool_run.h"

#include "tests/support/program_folder.h"

namespace torvane::test {

ToolFolder::ToolFolder() {
  CopyFromBin(folder_.path(), {L"tvupgrade.exe"});
  CopyFromBin(folder_.path(), kProductStandins);
}

ToolRun ToolFolder::Run(const std::vector<std::wstring>& args) const {
  return RunTool(program(), args, folder_.path());
}

// scratchFolder must end in a backslash, because the output file names are appended to it
// directly.
RunningTool::RunningTool(const std::wstring& program, const std::vector<std::wstring>& args,
                         const std::wstring& scratchFolder)
    : run_(CommandLineOf(program, args), L"C:\\", scratchFolder + L"tool.out", scratchFolder + L"tool.err") {}

bool RunningTool::WaitForOutput(const std::string& text, DWORD timeoutMs) const {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (Output().find(text) != std::string::npos) return true;
    // The output is checked before this test, so text written just before the process exits still
    // counts.
    if (HasEnded() || ::GetTickCount64() >= deadline) return false;
    ::Sleep(50);
  }
}

}  // namespace torvane::test
