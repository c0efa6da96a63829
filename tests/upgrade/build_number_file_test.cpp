#include "upgrade/build_number_file.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torvane::test::FileExists;

// The build-number file lives beside the running executable: here the test executable in the
// build's bin folder. Each test starts and ends without it.
class BuildNumberFileTest : public testing::Test {
 protected:
  void SetUp() override { ::DeleteFileW(path_.c_str()); }
  void TearDown() override { ::DeleteFileW(path_.c_str()); }

  std::wstring Read(LPCWSTR section, LPCWSTR key) const {
    WCHAR value[64] = {};
    ::GetPrivateProfileStringW(section, key, L"<none>", value, 64, path_.c_str());
    return value;
  }

  const std::wstring path_ = torvane::test::SelfFolder() + L"tarnbldn.ini";
};

TEST_F(BuildNumberFileTest, WritesSignedDecimal) {
  const struct {
    LPCWSTR key;
    DWORD value;
    LPCWSTR text;
  } cases[] = {
      {L"Largest", 4294967295u, L"-1"},
      {L"Build", 1234, L"1234"},
      {L"Zero", 0, L"0"},
      {L"HighBit", 0x80000000u, L"-2147483648"},
  };
  for (const auto& c : cases) WriteBuildNumberFile(L"Versions", c.key, c.value);

  ASSERT_TRUE(FileExists(path_));
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.key)));
    EXPECT_EQ(Read(L"Versions", c.key), c.text);
  }
  EXPECT_NE(torvane::test::ReadFileBytes(path_).find("Largest=-1"), std::string::npos);
}

TEST_F(BuildNumberFileTest, RewritesAValue) {
  WriteBuildNumberFile(L"Versions", L"Build", 1);
  WriteBuildNumberFile(L"Versions", L"Build", 2);
  EXPECT_EQ(Read(L"Versions", L"Build"), L"2");
}

TEST_F(BuildNumberFileTest, AbsentSectionOrKeyWritesNothing) {
  WriteBuildNumberFile(nullptr, L"Build", 1);
  WriteBuildNumberFile(L"Versions", nullptr, 1);
  EXPECT_FALSE(FileExists(path_));
}

TEST_F(BuildNumberFileTest, DeleteRemovesTheFile) {
  // A neighbour whose name differs in one letter, and a copy under the name in a subfolder.
  const std::wstring neighbour = torvane::test::SelfFolder() + L"tarnbldo.ini";
  const std::wstring subfolder = torvane::test::SelfFolder() + L"tvbldsub";
  torvane::test::WriteFileBytes(neighbour, "[Versions]\r\n");
  ASSERT_TRUE(::CreateDirectoryW(subfolder.c_str(), nullptr) || ::GetLastError() == ERROR_ALREADY_EXISTS);
  torvane::test::WriteFileBytes(subfolder + L"\\tarnbldn.ini", "[Versions]\r\n");

  WriteBuildNumberFile(L"Versions", L"Build", 1);
  ASSERT_TRUE(FileExists(path_));
  DeleteBuildNumberFile();
  EXPECT_FALSE(FileExists(path_));
  // A second delete finds nothing and leaves the folder as it is.
  DeleteBuildNumberFile();
  EXPECT_FALSE(FileExists(path_));
  EXPECT_TRUE(FileExists(neighbour));
  EXPECT_TRUE(FileExists(subfolder + L"\\tarnbldn.ini"));
  ::DeleteFileW(neighbour.c_str());
  torvane::test::RemoveTree(subfolder);
}

}  // namespace
