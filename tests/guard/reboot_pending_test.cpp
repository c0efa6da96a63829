// The reboot-pending check reads "InstRes.LST" in the folder of the running program: each case
// writes the file beside a copy of this program and asks a child run from there.
#include "upgrade/reboot_pending.h"

#include "base/unique_resource.h"
#include "tests/guard/guard_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using torvane::test::TempFolder;
using torvane::test::Utf16Bytes;

// Child: 1 when a reboot is pending for its own folder, 0 when not.
int ReportRebootPending(const std::vector<std::wstring>&) { return IsRebootPending() ? 1 : 0; }
const torvane::test::ChildRole kRebootPendingRole(L"reboot-pending", &ReportRebootPending);

const std::string kNul(2, '\0');
// "Reboot Required." and a NUL in UTF-16LE: the 34 bytes that mark a pending reboot.
const std::string kMarker = Utf16Bytes(L"Reboot Required.") + kNul;

class RebootPendingTest : public testing::Test {
 protected:
  // The child's answer for the folder as it is now.
  DWORD Ask() { return torvane::test::RunAndWait(torvane::test::ChildCommandLineFor(program_, L"reboot-pending", {})); }

  TempFolder folder_;
  std::wstring program_ = torvane::test::CopyTestProgramInto(folder_.path(), L"guard.exe");
  std::wstring marker_ = folder_ / L"InstRes.LST";
};

TEST_F(RebootPendingTest, ReadsTheFirst34BytesOfTheMarkerFile) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // no file when absent
    bool pending;
  };
  const Case cases[] = {
      {"TextAndNul", kMarker, true},
      {"Capitals", Utf16Bytes(L"REBOOT REQUIRED.") + kNul, true},
      {"FollowedByMoreText", kMarker + Utf16Bytes(L"Reboot Required.\r\nmore"), true},
      {"WithoutNul", Utf16Bytes(L"Reboot Required."), false},
      {"CrLf", Utf16Bytes(L"Reboot Required.\r\n"), false},
      {"ByteOrderMark", "\xFF\xFE" + kMarker, false},
      // 8-bit text, twice with its NUL: 34 bytes that are no UTF-16 text of the marker.
      {"EightBitText", std::string("Reboot Required.\0Reboot Required.\0", 34), false},
      {"OtherText", Utf16Bytes(L"Reboot Refused..") + kNul, false},
      {"NoFile", std::nullopt, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(marker_.c_str());
    if (c.content) folder_.WriteFile(L"InstRes.LST", *c.content);
    EXPECT_EQ(Ask(), c.pending ? 1u : 0u);
  }
}

TEST_F(RebootPendingTest, FileHeldOpenForWritingByAnotherProcessIsStillRead) {
  // The installer's way: writing, and letting others read and write meanwhile.
  const torvane::unique_hfile writer(::CreateFileW(marker_.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);
  DWORD written = 0;
  ASSERT_TRUE(::WriteFile(writer.get(), kMarker.data(), static_cast<DWORD>(kMarker.size()), &written, nullptr));
  EXPECT_EQ(Ask(), 1u);
}

}  // namespace
