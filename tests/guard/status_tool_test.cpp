// "tvupgrade status" reports the installation guard of the machine: the event held by another
// process and the marker file beside the tool.
#include "base/unique_resource.h"
#include "tests/guard/guard_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torvane::test::TempFolder;

struct ToolRun {
  DWORD exitCode = MAXDWORD;
  std::string output;
};

// Runs `commandLine` in `folder` with its standard output going to a file there.
ToolRun RunCapturingOutput(std::wstring commandLine, const TempFolder& folder) {
  ToolRun run;
  const std::wstring outputPath = folder / L"output.txt";
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  for (int attempt = 0; attempt < torvane::test::kWineStartAttempts; ++attempt) {
    const torvane::unique_hfile output(::CreateFileW(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inheritable,
                                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!output) {
      ADD_FAILURE() << "cannot create the output file: " << ::GetLastError();
      return run;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = output.get();
    startup.hStdError = output.get();
    torvane::unique_process_information process;
    if (!::CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, 0, nullptr, folder.path().c_str(),
                          &startup, process.put())) {
      const DWORD error = ::GetLastError();
      if (error == torvane::test::kWineLostStartError) continue;
      ADD_FAILURE() << "cannot start " << testing::PrintToString(commandLine) << ": " << error;
      return run;
    }
    if (::WaitForSingleObject(process.process(), 120000) != WAIT_OBJECT_0) {
      ::TerminateProcess(process.process(), 1);
      ADD_FAILURE() << "timed out: " << testing::PrintToString(commandLine);
      return run;
    }
    ::GetExitCodeProcess(process.process(), &run.exitCode);
    break;
  }
  run.output = torvane::test::ReadFileBytes(outputPath);
  return run;
}

TEST(StatusTool, ReportsTheHeldEventAndTheMarkerFile) {
  struct Case {
    const char* name;
    bool holdEvent;
    bool writeMarker;
    const char* output;
  };
  const Case cases[] = {
      {"EventHeldElsewhere", true, false, "installation in progress: yes\nreboot pending: no\n"},
      {"MarkerBesideTheTool", false, true, "installation in progress: no\nreboot pending: yes\n"},
  };
  TempFolder folder;
  for (const wchar_t* file : {L"tvupgrade.exe", L"dastrel.dll", L"tarnmisc.dll"}) {
    folder.CopyIn(torvane::test::SelfFolder() + file, file);
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    torvane::test::EventSlots held;  // this process is the other installer
    if (c.holdEvent) {
      ASSERT_NE(held.Create(L"torva"), nullptr);
    }
    ::DeleteFileW((folder / L"InstRes.LST").c_str());
    if (c.writeMarker) {
      folder.WriteFile(L"InstRes.LST", torvane::test::Utf16Bytes(L"Reboot Required.") + std::string(2, '\0'));
    }

    const ToolRun run = RunCapturingOutput(torvane::test::Quote(folder / L"tvupgrade.exe") + L" status", folder);
    EXPECT_EQ(run.exitCode, 0u);
    std::string output = run.output;
    std::erase(output, '\r');
    EXPECT_EQ(output, c.output);
  }
}

}  // namespace
