#include "launcher/module_path.h"

#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torvane::test::LogEntry;
using Lines = std::vector<LogEntry>;

// The folder of this test executable in short form, computed independently.
std::wstring ExpectedModuleFolder() {
  const std::wstring folder = torvane::test::SelfFolder();
  WCHAR shortForm[MAX_PATH] = {};
  const DWORD length = ::GetShortPathNameW(folder.c_str(), shortForm, MAX_PATH);
  return length > 0 && length < MAX_PATH ? std::wstring(shortForm) : folder;
}

class ModulePathTest : public testing::Test {
 protected:
  torvane::test::LogFolder logs_;
};

TEST_F(ModulePathTest, GivesTheShortFolderWithTrailingBackslash) {
  WCHAR path[MAX_PATH] = {};
  ASSERT_TRUE(GetModulePath(path, MAX_PATH));
  const std::wstring expected = ExpectedModuleFolder();
  EXPECT_EQ(std::wstring(path), expected);
  EXPECT_EQ(expected.back(), L'\\');
  EXPECT_EQ(torvane::test::ReadLogEntries(), (Lines{{L"GetModulePath", L"Entry"}, {L"GetModulePath", L"Exit"}}));
}

TEST_F(ModulePathTest, CapacityLimits) {
  const std::wstring folder = ExpectedModuleFolder();
  const DWORD exact = static_cast<DWORD>(folder.size());

  WCHAR path[MAX_PATH];
  std::fill(std::begin(path), std::end(path), L'#');
  EXPECT_TRUE(GetModulePath(path, exact + 1)) << "room for the folder and its terminator";
  EXPECT_EQ(std::wstring(path), folder);

  std::fill(std::begin(path), std::end(path), L'#');
  EXPECT_FALSE(GetModulePath(path, exact));
  EXPECT_EQ(std::wstring(path), folder.substr(0, exact - 1)) << "cut by one character";

  EXPECT_EQ(torvane::test::ReadLogEntries(),
            (Lines{{L"GetModulePath", L"Entry"},
                   {L"GetModulePath", L"Exit"},
                   {L"GetModulePath", L"Entry"},
                   {L"GetModulePath", L"StringCchCopy failed for pszOutPath with : (8007007A)"}}));
}

TEST_F(ModulePathTest, NullBufferIsRefused) {
  EXPECT_FALSE(GetModulePath(nullptr, MAX_PATH));
  EXPECT_EQ(torvane::test::ReadLogEntries(),
            (Lines{{L"GetModulePath", L"Entry"}, {L"GetModulePath", L"NULL parameter received"}}));
}

}  // namespace
