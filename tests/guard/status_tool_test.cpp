// "tvupgrade status" reports the installation guard of the machine: the event held by another
// process and the marker file beside the tool.
#include "tests/guard/guard_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/program_run.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torvane::test::TempFolder;

// Each case sets one condition alone and expects the tool to report it as yes and the other as no,
// exiting 0 with an empty error stream.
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
  // The tool runs from this fresh folder, so the marker it checks is the one this test writes
  // beside it.
  torvane::test::CopyFromBin(folder.path(), {L"tvupgrade.exe"});
  torvane::test::CopyFromBin(folder.path(), torvane::test::kImportedStandins);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared inside the loop, a fresh holder is made for each case, and only cases with
    // holdEvent create the event.
    torvane::test::EventSlots held;  // this process is the other installer
    if (c.holdEvent) {
      ASSERT_NE(held.Create(L"torva"), nullptr);
    }
    ::DeleteFileW((folder / L"InstRes.LST").c_str());
    if (c.writeMarker) {
      // Sixteen UTF-16 characters plus a two-byte NUL give the 34-byte marker.
      folder.WriteFile(L"InstRes.LST", torvane::test::Utf16Bytes(L"Reboot Required.") + std::string(2, '\0'));
    }

    const torvane::test::ToolRun run =
        torvane::test::RunTool(folder / L"tvupgrade.exe", {L"status"}, folder.path(), folder.path());
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.out, c.output);
    EXPECT_EQ(run.err, "");
  }
}

}  // namespace
