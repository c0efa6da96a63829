// torvane.exe binds "dastrel.dll" and "tarnmisc.dll" when it is loaded: it runs with the two
// libraries beside it and does not start at all where either is missing.
#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torvane::test::TempFolder;

// NTSTATUS of a process whose imported library was not found.
constexpr DWORD kDllNotFound = 0xC0000135;

TEST(TorvaneLoad, StartsOnlyBesideBothProductLibraries) {
  torvane::test::LogFolder logs;
  const struct {
    const char* name;
    std::vector<const wchar_t*> libraries;
    DWORD exitCode;
  } cases[] = {
      {"both", {L"dastrel.dll", L"tarnmisc.dll"}, 0},
      {"no dastrel.dll", {L"tarnmisc.dll"}, kDllNotFound},
      {"no tarnmisc.dll", {L"dastrel.dll"}, kDllNotFound},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempFolder folder;
    torvane::test::CopyFromBin(folder.path(), {L"torvane.exe", L"nemsup64.exe"});
    for (const wchar_t* name : c.libraries) torvane::test::CopyFromBin(folder.path(), name, name);

    DWORD exitCode = MAXDWORD;
    torvane::test::RepeatWhileWineLosesTheStart([&] {
      ::DeleteFileW((folder / L"nemsup64.journal").c_str());
      // Started from C:\, so that no library is found in the current folder either.
      exitCode = torvane::test::RunAndWait(torvane::test::Quote(folder / L"torvane.exe"), L"C:\\");
    });
    EXPECT_EQ(exitCode, c.exitCode);
    const std::vector<torvane::test::LogEntry> log = torvane::test::ReadLogEntries();
    const bool ran = c.exitCode == 0;
    EXPECT_EQ(torvane::test::FileExists(folder / L"nemsup64.journal"), ran) << "the set-up program was started";
    if (ran) {
      ASSERT_FALSE(log.empty());
      EXPECT_EQ(log.front(), (torvane::test::LogEntry{L"_tWinMain", L"Entry"}));
    } else {
      EXPECT_TRUE(log.empty()) << "the entry must not have run";
    }
  }
}

}  // namespace
