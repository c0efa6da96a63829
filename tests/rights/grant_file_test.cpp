// Grants on real files and folders of the prefix's drives. Wine keeps no DACL on files: what it
// keeps of a grant is the Unix mode, so a grant to Everyone shows in Everyone's mask read back
// (0x1301ff once the mode gives "other" every right), and nothing else of the list does.
#include "system/file_access.h"
#include "system/file_access_internal.h"

#include "tests/rights/security_text.h"
#include "tests/support/current_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

using torvane::test::EveryoneMask;
using torvane::test::TempFolder;

// Everyone's mask under Wine once the Unix mode gives "other" read, write and execute.
constexpr DWORD kEveryoneFullUnderWine = 0x001301FF;
constexpr DWORD kFullControl = 0x001F01FF;
// The drive of type "cdrom" that the Wine runner sets up with the prefix.
constexpr const wchar_t* kCdromRoot = L"R:\\";
constexpr const wchar_t* kLongPathPrefix = L"\\\\?\\";

void CreateEmptyFile(const std::wstring& path) {
  const torvane::unique_hfile file(
      ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file) << testing::PrintToString(path) << ": " << ::GetLastError();
}

// A drive letter that names no drive of the prefix.
std::wstring MissingDriveRoot() {
  const DWORD drives = ::GetLogicalDrives();
  for (wchar_t letter = L'Y'; letter > L'D'; --letter) {
    if ((drives & (1u << (letter - L'A'))) == 0) return std::wstring(1, letter) + L":\\";
  }
  ADD_FAILURE() << "every drive letter is taken";
  return L"";
}

class GrantFileTest : public testing::Test {
 protected:
  // A new file and a new folder in a temporary folder on C:, as a program would create them.
  void SetUp() override {
    file_ = folder_ / L"GRANT.TXT";
    subfolder_ = folder_ / L"SUB";
    ASSERT_NO_FATAL_FAILURE(CreateEmptyFile(file_));
    ASSERT_TRUE(::CreateDirectoryW(subfolder_.c_str(), nullptr)) << ::GetLastError();
    ASSERT_NE(EveryoneMask(file_), kEveryoneFullUnderWine);
    ASSERT_NE(EveryoneMask(subfolder_), kEveryoneFullUnderWine);
  }

  TempFolder folder_;
  std::wstring file_;
  std::wstring subfolder_;
};

TEST_F(GrantFileTest, EveryoneGetsFullAccessToAFileAndAFolder) {
  for (const std::wstring& path : {file_, subfolder_}) {
    SCOPED_TRACE(testing::PrintToString(path));
    EXPECT_TRUE(GrantEveryoneFullAccess(path.c_str()));
    EXPECT_EQ(EveryoneMask(path), kEveryoneFullUnderWine);
  }
}

TEST_F(GrantFileTest, ARelativePathIsGrantedOnItsOwnVolume) {
  const torvane::test::CurrentFolder inFolder(folder_.path());
  EXPECT_TRUE(GrantEveryoneFullAccess(L"GRANT.TXT"));
  EXPECT_EQ(EveryoneMask(file_), kEveryoneFullUnderWine);
}

// Granting another account keeps Everyone's entry: a list without it would clear the mode's
// "other" bits, and Everyone's mask would change.
TEST_F(GrantFileTest, AGrantToAnotherAccountKeepsEveryonesEntry) {
  for (const std::wstring& path : {file_, subfolder_}) {
    SCOPED_TRACE(testing::PrintToString(path));
    const std::optional<DWORD> before = EveryoneMask(path);
    EXPECT_EQ(GrantFileAccess(path.c_str(), L"Administrators", kFullControl), 1) << ::GetLastError();
    EXPECT_EQ(EveryoneMask(path), before);
  }
}

TEST_F(GrantFileTest, AnUnknownAccountOrAMissingFileGrantsNothing) {
  const std::optional<DWORD> before = EveryoneMask(file_);
  EXPECT_EQ(GrantFileAccess(file_.c_str(), L"TV no such account", GENERIC_ALL), 0);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_NONE_MAPPED));
  EXPECT_EQ(EveryoneMask(file_), before);

  const std::wstring missing = folder_ / L"MISSING.TXT";
  EXPECT_EQ(GrantFileAccess(missing.c_str(), L"Everyone", GENERIC_ALL), 0);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));

  // The comparisons above can see a grant: Wine keeps no list on files, but one granting
  // Everyone more shows in the mode bits it reads the list back from.
  ASSERT_NE(before, std::optional<DWORD>(kFullControl)) << "a new file grants Everyone less than full control";
  EXPECT_EQ(GrantFileAccess(file_.c_str(), L"Everyone", kFullControl), 1) << ::GetLastError();
  EXPECT_NE(EveryoneMask(file_), before) << "a grant to Everyone must show";
}

// A path whose first 259 characters name its parent folder: cut there, the grant would land on
// the folder.
TEST(GrantLongPath, GrantsTheFileTheLongPathNamesAndNotItsParent) {
  constexpr std::size_t kFolderLength = 248;  // with its trailing backslash
  TempFolder folder(kFolderLength);
  const std::wstring parent = kLongPathPrefix + folder.path() + L"SUBFOLD";
  ASSERT_EQ(parent.size(), 259u);
  const std::wstring file = parent + L"\\LONG.TXT";
  ASSERT_TRUE(::CreateDirectoryW(parent.c_str(), nullptr)) << ::GetLastError();
  CreateEmptyFile(file);
  const std::optional<DWORD> parentBefore = EveryoneMask(parent);
  ASSERT_TRUE(parentBefore.has_value());

  EXPECT_TRUE(GrantEveryoneFullAccess(file.c_str()));
  EXPECT_EQ(EveryoneMask(file), kEveryoneFullUnderWine);
  EXPECT_EQ(EveryoneMask(parent), parentBefore);

  // Beyond what the folder's clean-up reaches with ordinary paths.
  ::DeleteFileW(file.c_str());
  ::RemoveDirectoryW(parent.c_str());
}

TEST(GrantOtherVolume, AFileOnAVolumeThatIsNotNtfsIsLeftAsItIs) {
  WCHAR fileSystem[MAX_PATH] = {};
  ASSERT_TRUE(::GetVolumeInformationW(kCdromRoot, nullptr, 0, nullptr, nullptr, nullptr, fileSystem, MAX_PATH))
      << "the Wine runner sets up drive R: of type cdrom; error " << ::GetLastError();
  ASSERT_STREQ(fileSystem, L"CDFS");

  const std::wstring file = std::wstring(kCdromRoot) + L"TVF" + std::to_wstring(::GetCurrentProcessId()) + L".TXT";
  CreateEmptyFile(file);
  const std::optional<DWORD> before = EveryoneMask(file);
  EXPECT_TRUE(GrantEveryoneFullAccess(file.c_str()));
  EXPECT_EQ(EveryoneMask(file), before);
  ::DeleteFileW(file.c_str());
}

TEST(GrantMissing, APathThatLeadsNowhereIsAFailure) {
  TempFolder folder;
  const std::wstring missingDrive = MissingDriveRoot() + L"TVGRANT\\FILE.TXT";
  const std::wstring missingFile = folder / L"MISSING.TXT";
  const std::wstring missingServer = L"\\\\TVNOSERVER\\share\\FILE.TXT";
  for (const std::wstring& path : {missingDrive, missingFile, missingServer}) {
    SCOPED_TRACE(testing::PrintToString(path));
    EXPECT_FALSE(GrantEveryoneFullAccess(path.c_str()));
  }
  EXPECT_FALSE(GrantEveryoneFullAccess(nullptr));
}

// Wine gives a directory no attribute beside FILE_ATTRIBUTE_DIRECTORY, so the values are a table.
TEST(DirectoryAttributes, TheDirectoryBitDecidesWhateverComesWithIt) {
  const struct {
    DWORD attributes;
    bool directory;
  } cases[] = {
      {FILE_ATTRIBUTE_DIRECTORY, true},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_ARCHIVE, true},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY, true},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_COMPRESSED, true},
      {FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT, true},
      {FILE_ATTRIBUTE_ARCHIVE, false},
      {FILE_ATTRIBUTE_NORMAL, false},
      {INVALID_FILE_ATTRIBUTES, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "attributes 0x" << std::hex << c.attributes);
    EXPECT_EQ(IsDirectoryAttributes(c.attributes), c.directory);
  }
}

}  // namespace
