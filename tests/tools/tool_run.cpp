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

ToolRun RunTool(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& scratchFolder,
                const wchar_t* currentFolder) {
  ToolRun run;
  const std::wstring outPath = scratchFolder + L"tool.out";
  const std::wstring errPath = scratchFolder + L"tool.err";
  std::wstring commandLine = Quote(program);
  for (const std::wstring& arg : args) commandLine += L" " + Quote(arg);

  unique_process_information process;
  DWORD startError = 0;
  for (int attempt = 0; attempt < kWineStartAttempts; ++attempt) {
    const unique_hfile input = InheritableFile(L"NUL", GENERIC_READ, OPEN_EXISTING);
    const unique_hfile output = InheritableFile(outPath, GENERIC_WRITE, CREATE_ALWAYS);
    const unique_hfile error = InheritableFile(errPath, GENERIC_WRITE, CREATE_ALWAYS);
    if (!input || !output || !error) {
      ADD_FAILURE() << "cannot create the standard handles in " << ::testing::PrintToString(scratchFolder);
      return run;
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
    return run;
  }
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

}  // namespace torvane::test
