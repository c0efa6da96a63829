// tvupgrade's help and version, run for real: every spelling of help an administrator types, and
// the version against the program's own resource (read here with the system's version API) and
// the release's version numbers set once in CMake.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/tool_run.h"
#include "torvane_version.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torvane::test::ToolFolder;
using torvane::test::ToolRun;
using torvane::test::Utf8;

constexpr DWORD kUsage = 2;

// The command's name from its usage line.
std::string CommandName(const std::string& usageLine) {
  const std::string name = usageLine.substr(std::string("  tvupgrade ").size());
  return name.substr(0, name.find_first_of(" \n"));
}

// The lines of `text` that begin with `prefix`.
std::vector<std::string> LinesStartingWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t end = text.find('\n', at);
    const std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (line.starts_with(prefix)) lines.push_back(line);
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

class HelpSpelling : public testing::TestWithParam<const wchar_t*> {
 protected:
  static void SetUpTestSuite() { tool_ = new ToolFolder; }
  static void TearDownTestSuite() {
    delete tool_;
    tool_ = nullptr;
  }
  static ToolFolder* tool_;
};
ToolFolder* HelpSpelling::tool_ = nullptr;

TEST_P(HelpSpelling, PrintsTheUsageAndALineOnEachCommandOnStandardOutput) {
  // The usage as wrong usage shows it on standard error (its lines are checked with the other
  // wrong uses).
  const ToolRun wrong = tool_->Run({L"no-such-command"});
  EXPECT_EQ(wrong.exitCode, kUsage);
  const std::string& usage = wrong.err;
  ASSERT_TRUE(usage.starts_with("usage:\n")) << usage;

  const ToolRun run = tool_->Run({GetParam()});
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.err, "");
  // The usage first, then one description line per command that the usage names: its name, at
  // least one space and words.
  ASSERT_TRUE(run.out.starts_with(usage + "\ncommands:\n")) << run.out;
  const std::string descriptions = run.out.substr(usage.size() + 11);
  const std::vector<std::string> usageLines = LinesStartingWith(usage, "  tvupgrade ");
  EXPECT_EQ(LinesStartingWith(descriptions, "  ").size(), usageLines.size()) << descriptions;
  for (const std::string& line : usageLines) {
    const std::string name = CommandName(line);
    const std::vector<std::string> described = LinesStartingWith(descriptions, "  " + name + " ");
    ASSERT_EQ(described.size(), 1u) << name << " in\n" << descriptions;
    EXPECT_GT(described[0].find_first_not_of(' ', 2 + name.size()), 2 + name.size()) << described[0];
    EXPECT_GT(described[0].size(), 2 + name.size() + 10) << "a description: " << described[0];
  }
}

INSTANTIATE_TEST_SUITE_P(Spellings, HelpSpelling, testing::Values(L"help", L"--help", L"-h", L"/?"));

// The system's reading of a version resource: the fixed numbers and two strings.
struct VersionResource {
  DWORD fileMs = 0, fileLs = 0, productMs = 0, productLs = 0;
  std::wstring fileVersion;
  std::wstring productVersion;
};

VersionResource ReadVersionResource(const std::wstring& path) {
  VersionResource resource;
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  EXPECT_NE(size, 0u) << "no version resource in " << Utf8(path);
  if (size == 0) return resource;
  std::vector<BYTE> block(size);
  EXPECT_TRUE(::GetFileVersionInfoW(path.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  if (::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) && fixed != nullptr) {
    resource.fileMs = fixed->dwFileVersionMS;
    resource.fileLs = fixed->dwFileVersionLS;
    resource.productMs = fixed->dwProductVersionMS;
    resource.productLs = fixed->dwProductVersionLS;
  }
  for (auto [key, value] : {std::pair{L"FileVersion", &resource.fileVersion},
                            std::pair{L"ProductVersion", &resource.productVersion}}) {
    WCHAR* text = nullptr;
    const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + key;
    if (::VerQueryValueW(block.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) && text) *value = text;
  }
  return resource;
}

std::wstring Widen(const char* text) { return std::wstring(text, text + std::char_traits<char>::length(text)); }

TEST(TvupgradeVersion, PrintsTheVersionOfItsOwnResource) {
  const ToolFolder tool;
  const VersionResource resource = ReadVersionResource(tool.program());
  EXPECT_EQ(resource.fileVersion, Widen(TORVANE_FILE_VERSION_TEXT));

  const ToolRun run = tool.Run({L"--version"});
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, "tvupgrade " + Utf8(resource.fileVersion) + "\n");
  EXPECT_EQ(run.err, "");

  const ToolRun extra = tool.Run({L"--version", L"now"});
  EXPECT_EQ(extra.exitCode, kUsage);
  EXPECT_EQ(extra.out, "");
}

// The two product binaries carry the same version numbers, taken from one place.
TEST(TvupgradeVersion, ResourceMatchesTheLaunchers) {
  const std::wstring bin = torvane::test::SelfFolder();
  const VersionResource tool = ReadVersionResource(bin + L"tvupgrade.exe");
  const VersionResource launcher = ReadVersionResource(bin + L"torvane.exe");
  EXPECT_EQ(tool.fileMs, launcher.fileMs);
  EXPECT_EQ(tool.fileLs, launcher.fileLs);
  EXPECT_EQ(tool.productMs, launcher.productMs);
  EXPECT_EQ(tool.productLs, launcher.productLs);
  EXPECT_EQ(tool.fileVersion, launcher.fileVersion);
  EXPECT_EQ(tool.productVersion, launcher.productVersion);
  EXPECT_EQ(tool.productVersion, Widen(TORVANE_PRODUCT_VERSION_TEXT));
  // The fixed numbers are the release's numbers.
  constexpr DWORD kFile[] = {TORVANE_FILE_VERSION_NUMBERS};
  EXPECT_EQ(tool.fileMs, kFile[0] << 16 | kFile[1]);
  EXPECT_EQ(tool.fileLs, kFile[2] << 16 | kFile[3]);
}

}  // namespace
