// tvupgrade verify and publish with descriptor paths as an administrator may type them: relative
// to the current folder, longer than the library takes, and a descriptor that names its file with
// characters that would change the download URL; publish refusing a file of 4 GiB.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>
#include <winioctl.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace {

using torvane::test::TempFolder;
using torvane::test::ToolRun;
using torvane::test::Utf8;

// A published vector: CRC-32 414FA339 and MD5 9e107d9d372bb6826bd81d3542a419d6, 43 bytes.
constexpr const char* kFox = "The quick brown fox jumps over the lazy dog";
constexpr const char* kFoxKeys = "filelength=0000002B\r\nchecksum1=414FA339\r\nchecksum2=9e107d9d372bb6826bd81d3542a419d6\r\n";

constexpr const char* kMeaning590 = "the descriptor path, section or record is absent or too long";
constexpr const char* kMeaning591 = "a descriptor key is missing, unreadable or names no plain file";

// The tool's folder, where the service pack "sp.exe" holds the fox; the tool's output goes to a
// folder of its own, so that the current folder holds only what a case puts there.
class ToolFolderTest : public testing::Test {
 protected:
  ToolFolderTest() { folder_.WriteFile(L"sp.exe", kFox); }
  // Runs the tool from the current folder `current` (the tool's own folder by default).
  ToolRun Run(const std::vector<std::wstring>& args, const std::wstring& current = {}) const {
    return torvane::test::RunTool(tool_.program(), args, scratch_.path(), current.empty() ? folder_.path() : current);
  }
  const torvane::test::ToolFolder tool_;
  const TempFolder& folder_ = tool_.folder();
  TempFolder scratch_;
};

// ---------------------------------------------------------------------------------------------
// verify

struct VerifyCase {
  const char* name;
  std::string file;         // the descriptor's "file" value
  std::wstring descriptor;  // as typed; "{folder}" stands for the tool's folder
  DWORD exitCode;
  std::string meaning;      // of the code; empty on success
};

void PrintTo(const VerifyCase& c, std::ostream* out) { *out << c.name; }

class VerifyPathTest : public ToolFolderTest, public testing::WithParamInterface<VerifyCase> {};

TEST_P(VerifyPathTest, ExitCodeAndLine) {
  const VerifyCase& c = GetParam();
  folder_.WriteFile(L"torva.ini", "[setup64]\r\nfile=" + c.file + "\r\n" + kFoxKeys);
  std::wstring descriptor = c.descriptor;
  if (descriptor.starts_with(L"{folder}")) descriptor = folder_.path() + descriptor.substr(8);

  const ToolRun run = Run({L"verify", descriptor, L"sp.exe"});
  EXPECT_EQ(run.exitCode, c.exitCode);
  if (c.exitCode == 0) {
    EXPECT_EQ(run.out, "sp.exe matches " + Utf8(descriptor) + "\n");
  } else {
    EXPECT_EQ(run.out, "reading descriptor " + Utf8(descriptor) + ": error " + std::to_string(c.exitCode) + " (" +
                           c.meaning + ")\n");
  }
}

// A path whose folders do not exist, longer than 511 characters: cut, it would name some other
// file; refused, it names none.
std::wstring LongDescriptorPath() {
  std::wstring path = L"{folder}";
  while (path.size() < 600) path += L"abcdefgh\\";
  return path + L"torva.ini";
}

const VerifyCase kVerifyCases[] = {
    {"RelativePath", "sp.exe", L"torva.ini", 0, ""},
    {"RelativePathWithDot", "sp.exe", L".\\torva.ini", 0, ""},
    {"FullPath", "sp.exe", L"{folder}torva.ini", 0, ""},
    {"NameWithHash", "sp#1.exe", L"torva.ini", 591, kMeaning591},
    {"NameWithQuestionMark", "sp?.exe", L"torva.ini", 591, kMeaning591},
    {"NameWithPercent", "sp%41.exe", L"torva.ini", 591, kMeaning591},
    {"PathLongerThan511", "sp.exe", LongDescriptorPath(), 590, kMeaning590},
};

INSTANTIATE_TEST_SUITE_P(Descriptors, VerifyPathTest, testing::ValuesIn(kVerifyCases),
                         [](const testing::TestParamInfo<VerifyCase>& item) { return std::string(item.param.name); });

// ---------------------------------------------------------------------------------------------
// publish

// A relative descriptor path is taken in the current folder, not in the Windows folder where the
// profile functions would put a bare name.
TEST_F(ToolFolderTest, PublishWritesARelativeDescriptorInTheCurrentFolder) {
  WCHAR windows[MAX_PATH] = {};
  ASSERT_GT(::GetWindowsDirectoryW(windows, MAX_PATH), 0u);
  const std::wstring stray = std::wstring(windows) + L"\\tvrel.ini";
  ::DeleteFileW(stray.c_str());

  const ToolRun run = Run({L"publish", L"sp.exe", L"tvrel.ini"});
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, "published sp.exe in tvrel.ini\n");
  EXPECT_EQ(torvane::test::ReadFileBytes(folder_ / L"tvrel.ini"),
            "[setup64]\r\nfile=sp.exe\r\n" + std::string(kFoxKeys));
  EXPECT_FALSE(torvane::test::FileExists(stray));
  ::DeleteFileW(stray.c_str());
}

// The descriptor holds the length in 32 bits: a file of 4 GiB (sparse, so it costs no disk) is
// refused before anything is read or written.
TEST_F(ToolFolderTest, PublishRefusesAFileOf4GiB) {
  const std::wstring big = folder_ / L"big.exe";
  {
    const HANDLE file = ::CreateFileW(big.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE);
    DWORD returned = 0;
    ::DeviceIoControl(file, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);  // where the volume can
    LARGE_INTEGER size{};
    size.QuadPart = 0x100000000LL;
    const bool sized = ::SetFilePointerEx(file, size, nullptr, FILE_BEGIN) && ::SetEndOfFile(file);
    ::CloseHandle(file);
    ASSERT_TRUE(sized) << ::GetLastError();
  }
  WIN32_FILE_ATTRIBUTE_DATA data{};
  ASSERT_TRUE(::GetFileAttributesExW(big.c_str(), GetFileExInfoStandard, &data));
  ASSERT_EQ(data.nFileSizeHigh, 1u);
  ASSERT_EQ(data.nFileSizeLow, 0u);

  const ToolRun run = Run({L"publish", big, folder_ / L"torva.ini"});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.out, "publish: the service-pack file is 4 GiB or larger\n");
  EXPECT_FALSE(torvane::test::FileExists(folder_ / L"torva.ini"));
  ::DeleteFileW(big.c_str());
}

}  // namespace
