// tvupgrade's grant commands run for real: the grant on a file of C: and of the "cdrom" drive,
// and the preview of the rebuild from SDDL, judged by the exit code and what they print.
#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torvane::test::TempFolder;
using torvane::test::ToolRun;
using torvane::test::Utf8;

// The exit codes the tests expect from tvupgrade: done when the command completes, failed when the
// grant or preview fails, usage when the arguments fit no command.
constexpr DWORD kExitDone = 0;
constexpr DWORD kExitFailed = 1;
constexpr DWORD kExitUsage = 2;

class GrantToolTest : public testing::Test {
 protected:
  // Starts tvupgrade.exe from the test program's own folder, handing RunTool the scratch folder,
  // and returns the exit code with the captured stdout and stderr.
  ToolRun Run(const std::vector<std::wstring>& args) {
    return torvane::test::RunTool(torvane::test::SelfFolder() + L"tvupgrade.exe", args, scratch_.path());
  }

  TempFolder scratch_;
};

// "done", then the DACL read back on one line; under Wine it is made from the Unix mode, so
// Everyone's entry shows what the grant did.
TEST_F(GrantToolTest, GrantPrintsDoneAndTheDaclReadBack) {
  const std::wstring file = scratch_ / L"GRANT.TXT";
  scratch_.WriteFile(L"GRANT.TXT", "x");
  // The process id makes the name differ between test processes. The file is created with
  // CREATE_NEW below, which fails if the name already exists on R:.
  const std::wstring cdromFile = L"R:\\TVT" + std::to_wstring(::GetCurrentProcessId()) + L".TXT";

  // The cases run in order on the same files. The third case therefore sees the C: file after the
  // first case's grant, and Everyone's entry stays at 0x1301ff.
  const struct {
    const char* name;
    std::vector<std::wstring> args;
    const char* everyone;  // Everyone's entry in the list read back
  } cases[] = {
      {"Everyone on C:", {L"grant", file}, "(A;;0x1301ff;;;WD)"},
      {"Everyone on the cdrom drive: nothing changes", {L"grant", cdromFile}, "(A;;0x1200a9;;;WD)"},
      {"an account and a mask", {L"grant", file, L"Administrators", L"0x001F01FF"}, "(A;;0x1301ff;;;WD)"},
  };
  {
    // The handle closes at the end of this block. With share mode 0 an open handle would keep
    // tvupgrade from opening the file.
    const torvane::unique_hfile created(::CreateFileW(cdromFile.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(created) << "drive R: (cdrom) of the Wine runner: " << ::GetLastError();
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, kExitDone) << run.out << run.err;
    const std::string head = "done\ndacl: D:";
    // The output must be exactly "done" and one "dacl: D:" line. The first newline after the head
    // must be the last character, and Everyone's expected entry must appear somewhere in it.
    EXPECT_TRUE(run.out.starts_with(head) && run.out.find('\n', head.size()) == run.out.size() - 1 &&
                run.out.find(c.everyone) != std::string::npos)
        << run.out;
  }
  ::DeleteFileW(cdromFile.c_str());
}

TEST_F(GrantToolTest, AFailedGrantPrintsTheLastErrorAndItsText) {
  const std::wstring file = scratch_ / L"GRANT.TXT";
  scratch_.WriteFile(L"GRANT.TXT", "x");
  const struct {
    const char* name;
    std::vector<std::wstring> args;
    // Error 2 is ERROR_FILE_NOT_FOUND and 1332 is ERROR_NONE_MAPPED, the same codes
    // GrantFileAccess leaves for these cases.
    const char* start;  // the system text that follows differs between systems
  } cases[] = {
      {"missing file", {L"grant", scratch_ / L"MISSING.TXT"}, "failed: 2 "},
      {"unknown account", {L"grant", file, L"TV no such account", L"0x10000000"}, "failed: 1332 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, kExitFailed);
    // Requires one line of "failed: <code> <text>": some text after the code, and a single newline
    // that ends the output.
    EXPECT_TRUE(run.out.starts_with(c.start) && run.out.size() > std::string(c.start).size() + 1 &&
                run.out.ends_with("\n") && run.out.find('\n') == run.out.size() - 1)
        << run.out;
  }
}

// grant-preview takes SDDL, an account, a mask and "dir" or "file", and prints the rebuilt DACL
// without touching any file. In the directory case the expected text replaces Everyone's OICI
// entry with an inherit-only object entry and a container entry, both GA. The inherited BU entry
// is kept last and AR is added to the flags. For a file, the new BU entry goes after the existing
// ones. SDDL with no D: part gives "unchanged".
TEST_F(GrantToolTest, GrantPreviewPrintsTheRebuiltDaclAndWritesNothing) {
  const struct {
    const char* name;
    std::vector<std::wstring> args;
    DWORD exitCode;
    const char* out;
  } cases[] = {
      {"a directory of a protected, auto-inherited list",
       {L"grant-preview", L"D:PAI(A;OICI;FA;;;SY)(A;OICI;FA;;;WD)(A;OICIID;FA;;;BU)", L"Everyone", L"0x10000000", L"dir"},
       kExitDone,
       "dacl: D:PARAI(A;OICI;FA;;;SY)(A;OIIO;GA;;;WD)(A;CI;GA;;;WD)(A;OICIID;FA;;;BU)\n"},
      {"a file", {L"grant-preview", L"D:(A;;FA;;;WD)(A;;FA;;;SY)", L"Users", L"0x1200a9", L"file"}, kExitDone,
       "dacl: D:(A;;FA;;;WD)(A;;FA;;;SY)(A;;0x1200a9;;;BU)\n"},
      {"no DACL", {L"grant-preview", L"O:BA", L"Everyone", L"0x10000000", L"file"}, kExitDone, "dacl: unchanged\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
    EXPECT_EQ(run.out, c.out);
  }
}

TEST_F(GrantToolTest, GrantPreviewFailsOnAnUnknownAccountOrUnreadableSddl) {
  const struct {
    const char* name;
    std::vector<std::wstring> args;
    const char* start;
  } cases[] = {
      {"unknown account", {L"grant-preview", L"D:(A;;FA;;;SY)", L"TV no such account", L"0x10000000", L"file"}, "failed: 1332 "},
      {"unreadable SDDL", {L"grant-preview", L"D:(A;;FA;;;TV-NOT-A-SID)", L"Everyone", L"0x10000000", L"file"}, "failed: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = Run(c.args);
    EXPECT_EQ(run.exitCode, kExitFailed);
    // The unreadable SDDL's error code is not pinned down, so only the "failed: " prefix is
    // checked for it.
    EXPECT_TRUE(run.out.starts_with(c.start)) << run.out;
  }
}

TEST_F(GrantToolTest, ArgumentsThatDoNotFitPrintTheUsage) {
  // The three cases are: grant with no path, a mask written as 10000000 instead of in the 0x form
  // the working cases use, and the kind "folder" instead of "dir" or "file".
  const std::vector<std::vector<std::wstring>> cases = {
      {L"grant"},
      {L"grant", L"C:\\windows", L"Everyone", L"10000000"},
      {L"grant-preview", L"D:", L"Everyone", L"0x10000000", L"folder"},
  };
  for (const auto& args : cases) {
    // The last argument differs in every case, so it identifies the failing one.
    SCOPED_TRACE(Utf8(args.back()));
    const ToolRun run = Run(args);
    EXPECT_EQ(run.exitCode, kExitUsage);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("usage:\n")) << run.err;  // the text itself: tools suite
  }
}

}  // namespace
