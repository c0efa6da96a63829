#include "tests/tools/tool_run.h"

#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace torvane::test {
namespace {

constexpr DWORD kRunLimitMs = 120000;

// A file the child inherits as one of its standard handles.
unique_hfile InheritableFile(const std::wstring& path, DWORD access, DWORD disposition) {
  SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
  return unique_hfile(::CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, disposition,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
}

std::string WithoutCarriageReturns(std::string text) {
  std::erase(text, '\r');
  return text;
}

}  // namespace

std::string Utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  }
  return out;
}

namespace {

std::wstring CommandLine(const std::wstring& program, const std::vector<std::wstring>& args) {
  std::wstring commandLine = Quote(program);
  for (const std::wstring& arg : args) commandLine += L" " + Quote(arg);
  return commandLine;
}

// Starts `commandLine` with its standard output and error in files, trying again when Wine
// loses the start; false (and a test failure) when it does not start.
bool StartWithOutputFiles(const std::wstring& commandLine, const std::wstring& outPath, const std::wstring& errPath,
                          const wchar_t* currentFolder, unique_process_information& process) {
  DWORD startError = 0;
  for (int attempt = 0; attempt < kWineStartAttempts; ++attempt) {
    const unique_hfile input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const unique_hfile output = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const unique_hfile error = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    if (!input || !output || !error) {
      ADD_FAILURE() << "cannot create the standard handles " << ::testing::PrintToString(outPath);
      return false;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = input.get();
    startup.hStdOutput = output.get();
    startup.hStdError = error.get();
    std::wstring line = commandLine;
    if (::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, currentFolder, &startup,
                         process.put())) {
      startError = 0;
      break;
    }
    startError = ::GetLastError();
    if (startError != kWineLostStartError) break;
  }
  if (startError != 0) {
    ADD_FAILURE() << "could not start " << ::testing::PrintToString(commandLine) << ": error " << startError;
    return false;
  }
  return true;
}

}  // namespace

ToolRun RunTool(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& scratchFolder,
                const wchar_t* currentFolder) {
  ToolRun run;
  const std::wstring outPath = scratchFolder + L"tool.out";
  const std::wstring errPath = scratchFolder + L"tool.err";
  const std::wstring commandLine = CommandLine(program, args);
  unique_process_information process;
  if (!StartWithOutputFiles(commandLine, outPath, errPath, currentFolder, process)) return run;
  if (::WaitForSingleObject(process.process(), kRunLimitMs) != WAIT_OBJECT_0) {
    ::TerminateProcess(process.process(), 1);
    ADD_FAILURE() << "timed out: " << ::testing::PrintToString(commandLine);
    return run;
  }
  ::GetExitCodeProcess(process.process(), &run.exitCode);
  run.out = WithoutCarriageReturns(ReadFileBytes(outPath));
  run.err = WithoutCarriageReturns(ReadFileBytes(errPath));
  return run;
}

RunningTool::RunningTool(const std::wstring& program, const std::vector<std::wstring>& args,
                         const std::wstring& scratchFolder)
    : outPath_(scratchFolder + L"tool.out") {
  StartWithOutputFiles(CommandLine(program, args), outPath_, scratchFolder + L"tool.err", L"C:\\", process_);
}

RunningTool::~RunningTool() {
  if (started() && !HasEnded()) End();
}

std::string RunningTool::Output() const { return WithoutCarriageReturns(ReadFileBytes(outPath_)); }

bool RunningTool::HasEnded() const { return ::WaitForSingleObject(process_.process(), 0) == WAIT_OBJECT_0; }

bool RunningTool::WaitForOutput(const std::string& text, DWORD timeoutMs) const {
  const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
  for (;;) {
    if (Output().find(text) != std::string::npos) return true;
    if (HasEnded() || ::GetTickCount64() >= deadline) return false;
    ::Sleep(50);
  }
}

DWORD RunningTool::End() {
  ::TerminateProcess(process_.process(), 1);
  ::WaitForSingleObject(process_.process(), kRunLimitMs);
  DWORD exitCode = MAXDWORD;
  ::GetExitCodeProcess(process_.process(), &exitCode);
  return exitCode;
}

ToolFolder::ToolFolder() {
  const std::wstring bin = SelfFolder();
  for (const wchar_t* name : {L"tvupgrade.exe", L"dastrel.dll", L"tarnmisc.dll", L"kovrasm.dll"}) {
    folder_.CopyIn(bin + name, name);
  }
}

ToolRun ToolFolder::Run(const std::vector<std::wstring>& args) const {
  return RunTool(program(), args, folder_.path());
}

}  // namespace torvane::test
