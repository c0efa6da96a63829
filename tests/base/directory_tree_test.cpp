#include "base/directory_tree.h"

#include "tests/support/current_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torvane::test::TempFolder;

bool IsFolder(const std::wstring& path) {
  const DWORD attributes = ::GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

TEST(CreateDirectoryTree, CreatesEveryMissingFolder) {
  // A trailing backslash and runs of backslashes change nothing.
  for (const wchar_t* tail : {L"A\\B\\C", L"A\\B\\C\\", L"A\\\\B\\\\\\C"}) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(tail)));
    TempFolder folder;
    EXPECT_TRUE(CreateDirectoryTree((folder / tail).c_str()));
    EXPECT_TRUE(IsFolder(folder / L"A\\B\\C"));
    EXPECT_EQ(torvane::test::NamesIn(folder.path()), std::vector<std::wstring>{L"A"});
    EXPECT_EQ(torvane::test::NamesIn(folder / L"A\\B\\"), std::vector<std::wstring>{L"C"});
    // Everything exists now: a second call succeeds and changes nothing.
    EXPECT_TRUE(CreateDirectoryTree((folder / tail).c_str()));
    EXPECT_TRUE(torvane::test::NamesIn(folder / L"A\\B\\C\\").empty());
  }
}

TEST(CreateDirectoryTree, EmptyPathCreatesNothing) {
  TempFolder folder;
  const torvane::test::CurrentFolder current(folder.path());
  EXPECT_TRUE(CreateDirectoryTree(L""));
  EXPECT_TRUE(torvane::test::NamesIn(folder.path()).empty());
  EXPECT_FALSE(CreateDirectoryTree(nullptr));
}

TEST(CreateDirectoryTree, FileInTheWayFails) {
  TempFolder folder;
  folder.WriteFile(L"F", "data");
  EXPECT_FALSE(CreateDirectoryTree((folder / L"F\\G\\H").c_str()));
  EXPECT_FALSE(IsFolder(folder / L"F"));
  EXPECT_EQ(torvane::test::ReadFileBytes(folder / L"F"), "data");
  EXPECT_EQ(torvane::test::NamesIn(folder.path()), std::vector<std::wstring>{L"F"});
}

// Folders created before the failing component stay.
TEST(CreateDirectoryTree, FailureKeepsTheFoldersCreatedBefore) {
  TempFolder folder;
  EXPECT_FALSE(CreateDirectoryTree((folder / L"N\\bad|name\\G").c_str()));
  EXPECT_TRUE(IsFolder(folder / L"N"));
  EXPECT_TRUE(torvane::test::NamesIn(folder / L"N\\").empty());
}

TEST(CreateDirectoryTree, MissingDriveFailsAtItsFirstComponent) {
  const DWORD drives = ::GetLogicalDrives();
  wchar_t letter = 0;
  for (wchar_t candidate = L'Z'; candidate >= L'D' && letter == 0; --candidate) {
    if ((drives & (1u << (candidate - L'A'))) == 0) letter = candidate;
  }
  ASSERT_NE(letter, 0) << "every drive letter is in use";
  const std::wstring path = std::wstring(1, letter) + L":\\A\\B";
  EXPECT_FALSE(CreateDirectoryTree(path.c_str()));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_PATH_NOT_FOUND));
}

// Leading backslashes are dropped: a share path or a root-relative path is created below the
// current folder.
TEST(CreateDirectoryTree, LeadingBackslashesCountFromTheCurrentFolder) {
  TempFolder folder;
  const torvane::test::CurrentFolder current(folder.path());
  EXPECT_TRUE(CreateDirectoryTree(L"\\\\server\\share\\x"));
  EXPECT_TRUE(CreateDirectoryTree(L"\\Rooted\\y"));
  EXPECT_TRUE(IsFolder(folder / L"server\\share\\x"));
  EXPECT_TRUE(IsFolder(folder / L"Rooted\\y"));
}

// The path with its trailing backslash and terminator must fit 512 units. One that does not is
// refused before any folder is made; one that just fits is worked on.
TEST(CreateDirectoryTree, TooLongPathCreatesNothing) {
  TempFolder folder;
  const auto pathOfLength = [&](std::size_t length) {
    std::wstring path = folder / L"A\\B\\" + std::wstring(200, L'x') + L"\\";
    path += std::wstring(length - path.size(), L'y');
    return path;
  };

  const std::wstring tooLong = pathOfLength(DirectoryTreeCapacity - 1);  // 511 + "\" + terminator
  EXPECT_FALSE(CreateDirectoryTree(tooLong.c_str()));
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));
  EXPECT_TRUE(torvane::test::NamesIn(folder.path()).empty());

  const std::wstring endsInBackslash = pathOfLength(DirectoryTreeCapacity - 2) + L"\\";  // 511 + terminator
  CreateDirectoryTree(endsInBackslash.c_str());
  EXPECT_TRUE(IsFolder(folder / L"A\\B"));
}

}  // namespace
