#include "base/module_path.h"

#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cwchar>
#include <string>
#include <vector>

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

// Child role: writes what GetModulePath gives into the file `output` (UTF-16, no terminator);
// 1 when GetModulePath fails.
int WriteModulePath(const std::vector<std::wstring>& args) {
  if (args.size() != 1) return 2;
  WCHAR path[MAX_PATH] = {};
  if (!GetModulePath(path, MAX_PATH)) return 1;
  const torvane::unique_hfile output(
      ::CreateFileW(args[0].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  const DWORD bytes = static_cast<DWORD>(wcslen(path) * sizeof(WCHAR));
  DWORD written = 0;
  return output && ::WriteFile(output.get(), path, bytes, &written, nullptr) && written == bytes ? 0 : 1;
}
const torvane::test::ChildRole kWriteModulePathRole(L"write-module-path", &WriteModulePath);

// The short form of the last component of `path`, as the directory listing gives it (not the
// call that GetModulePath makes); the long name where the volume keeps no short one.
std::wstring ListedShortName(const std::wstring& path) {
  WIN32_FIND_DATAW found{};
  const HANDLE search = ::FindFirstFileW(path.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    ADD_FAILURE() << "cannot list " << testing::PrintToString(path);
    return {};
  }
  ::FindClose(search);
  return found.cAlternateFileName[0] != L'\0' ? found.cAlternateFileName : found.cFileName;
}

// The agent's default layout puts the executable in a folder with a long name and a space, such
// as "C:\Program Files\Agent\". The program, copied there, must get every long component in its
// short form (8.3 components stay as they are) and a trailing backslash.
TEST_F(ModulePathTest, LongFolderNamesWithSpacesComeInShortForm) {
  const std::vector<std::wstring> layouts[] = {
      {L"Agent Program Files"},
      {L"Agent Program Files", L"Agent"},
  };
  for (const std::vector<std::wstring>& layout : layouts) {
    SCOPED_TRACE(testing::PrintToString(layout));
    ::DeleteFileW(torvane::test::kLogFile);
    const torvane::test::TempFolder root;  // C:\TVxxxxxx\, its own short form
    std::wstring folder = root.path();
    std::wstring expected = root.path();
    for (const std::wstring& component : layout) {
      folder += component;
      ASSERT_TRUE(::CreateDirectoryW(folder.c_str(), nullptr));
      expected += ListedShortName(folder) + L"\\";
      folder += L"\\";
    }

    const std::wstring program = folder + L"tvpath.exe";
    const std::wstring output = root / L"module_path.txt";
    ASSERT_TRUE(::CopyFileW(torvane::test::SelfPath().c_str(), program.c_str(), FALSE));
    ASSERT_EQ(torvane::test::RunAndWait(torvane::test::Quote(program) + L" --child write-module-path " +
                                        torvane::test::Quote(output)),
              0u);
    const std::string bytes = torvane::test::ReadFileBytes(output);
    EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(bytes.data()), bytes.size() / sizeof(wchar_t)), expected);
    EXPECT_EQ(torvane::test::ReadLogEntries(), (Lines{{L"GetModulePath", L"Entry"}, {L"GetModulePath", L"Exit"}}));
  }
}

}  // namespace
