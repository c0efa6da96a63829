// torvane.exe run for real: copied with the stand-in set-up program into folders of chosen
// path lengths under C:\, started as its own process, judged by its exit code, the trace log
// and what the set-up program received.
#include "base/log_internal.h"
#include "base/unique_resource.h"
#include "process/exec_file.h"
#include "launcher/setup_command.h"
#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using torvane::test::FileExists;
using torvane::test::LogEntry;
using torvane::test::ReadFileBytes;
using torvane::test::TempFolder;
using Lines = std::vector<LogEntry>;

constexpr const wchar_t* kJournal = L"nemsup64.journal";

std::string Narrow(const std::wstring& text) {
  std::string out;
  for (wchar_t c : text) out += static_cast<char>(c);  // test paths are ASCII
  return out;
}

class LauncherRun : public testing::Test {
 protected:
  // Copies torvane.exe with the product libraries it imports (and the stand-in set-up program
  // unless told not to) into `folder` and runs it there, from another current folder, as any
  // service would start it. The log starts empty.
  DWORD RunLauncher(const TempFolder& folder, bool withSetupProgram = true) {
    torvane::test::CopyFromBin(folder.path(), {L"torvane.exe"});
    torvane::test::CopyFromBin(folder.path(), torvane::test::kImportedStandins);
    if (withSetupProgram) torvane::test::CopyFromBin(folder.path(), {L"nemsup64.exe"});
    DWORD exitCode = MAXDWORD;
    torvane::test::RepeatWhileWineLosesTheStart([&] {
      ::DeleteFileW((folder / kJournal).c_str());
      exitCode = torvane::test::RunAndWait(torvane::test::Quote(folder / L"torvane.exe"), L"C:\\");
    });
    return exitCode;
  }

  static std::wstring CommandLineFor(const std::wstring& folder) {
    return folder + L"nemsup64.exe /silent \"" + folder + L"nemrik.ini\"";
  }

  static Lines SuccessfulRun(const std::wstring& commandLine) {
    return {{L"_tWinMain", L"Entry"},
            {L"GetModulePath", L"Entry"},
            {L"GetModulePath", L"Exit"},
            {L"_tWinMain", L"AgUnInst : " + commandLine},
            {L"_tWinMain", L"Before ExecFile"},
            {L"ExecFile", L"Entry"},
            {L"ExecFile", commandLine},
            {L"ExecFile", L"Before WaitForSingleObject"},
            {L"ExecFile", L"After WaitForSingleObject"},
            {L"ExecFile", L"Exit"},
            {L"_tWinMain", L"After ExecFile"},
            {L"_tWinMain", L"Exit"}};
  }

  torvane::test::LogFolder logs_;
};

TEST_F(LauncherRun, RunsTheSetupProgramAndTracesTwelveLines) {
  TempFolder folder;
  EXPECT_EQ(RunLauncher(folder), 0u);
  const std::wstring commandLine = CommandLineFor(folder.path());
  EXPECT_EQ(torvane::test::ReadLogEntries(), SuccessfulRun(commandLine));
  // The set-up program received exactly this command line, once.
  EXPECT_EQ(ReadFileBytes(folder / kJournal), "cmdline=" + Narrow(commandLine) + "\r\ncwd=C:\\\r\n");
}

TEST_F(LauncherRun, ExitsWithZeroWhateverTheSetupProgramReturns) {
  TempFolder folder;
  folder.WriteFile(L"nemsup64.standin.ini", "[nemsup64]\r\nexit_code=1603\r\ndelay_ms=300\r\n");
  EXPECT_EQ(RunLauncher(folder), 0u);
  EXPECT_EQ(torvane::test::ReadLogEntries(), SuccessfulRun(CommandLineFor(folder.path())));
  EXPECT_TRUE(FileExists(folder / kJournal));
}

TEST_F(LauncherRun, MissingSetupProgramIsLoggedAndStillExitsWithZero) {
  TempFolder folder;
  EXPECT_EQ(RunLauncher(folder, /*withSetupProgram=*/false), 0u);
  const std::wstring commandLine = CommandLineFor(folder.path());
  // The run goes as far as the process creation, then two failure lines end it.
  Lines expected = SuccessfulRun(commandLine);
  expected.resize(7);
  expected.push_back({L"ExecFile", L"CreateProcess failed for : (2)"});
  expected.push_back({L"_tWinMain", L"ExecFile failed"});
  EXPECT_EQ(torvane::test::ReadLogEntries(), expected);
}

// Whoever can open the log for reading can take its append lock and keep it. Held for the whole
// run, it delays each line a little but stops nothing: the set-up program runs and every line is
// written. The 30 s bound only shows that nothing hangs.
TEST_F(LauncherRun, AppendLockHeldForTheWholeRunStopsNothing) {
  TempFolder folder;
  const std::wstring bin = torvane::test::SelfFolder();
  for (const wchar_t* name : {L"torvane.exe", L"dastrel.dll", L"tarnmisc.dll", L"nemsup64.exe"}) {
    folder.CopyIn(bin + name, name);
  }
  DWORD exitCode = MAXDWORD;
  ULONGLONG took = 0;
  torvane::test::RepeatWhileWineLosesTheStart([&] {
    ::DeleteFileW((folder / kJournal).c_str());
    const torvane::unique_hfile holder(::CreateFileW(torvane::test::kLogFile, GENERIC_READ,
                                                     FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                     OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    OVERLAPPED range{};
    range.Offset = torvane::log_internal::kAppendLockOffsetLow;
    range.OffsetHigh = torvane::log_internal::kAppendLockOffsetHigh;
    ASSERT_TRUE(holder && ::LockFileEx(holder.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range));
    const ULONGLONG start = ::GetTickCount64();
    exitCode = torvane::test::RunAndWait(torvane::test::Quote(folder / L"torvane.exe"), L"C:\\", 30000);
    took = ::GetTickCount64() - start;
  });
  EXPECT_EQ(exitCode, 0u);
  const std::wstring commandLine = CommandLineFor(folder.path());
  EXPECT_EQ(torvane::test::ReadLogEntries(), SuccessfulRun(commandLine));
  EXPECT_EQ(ReadFileBytes(folder / kJournal), "cmdline=" + Narrow(commandLine) + "\r\ncwd=C:\\\r\n");
  std::printf("note: with the append lock held the launcher's run of 12 lines took %llu ms\n",
              static_cast<unsigned long long>(took));
}

// Folder lengths (short form, trailing backslash included) around the 260-character limits of
// the command and of the whole command line.
TEST_F(LauncherRun, FolderLengthLimits) {
  struct Case {
    std::size_t length;
    const wchar_t* failure;  // null: the set-up program runs
  };
  const Case cases[] = {
      {113, nullptr},
      {114, L"StringCchCat\t failed - szAgUnInst : (8007007A)"},
      {226, L"StringCchCat\t failed - szAgUnInst : (8007007A)"},
      {227, L"StringCchPrintf\t failed - szAgUnInst : (8007007A)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "folder length " << c.length);
    TempFolder folder(c.length);
    ASSERT_EQ(folder.path().size(), c.length);
    EXPECT_EQ(RunLauncher(folder), 0u);
    if (c.failure == nullptr) {
      EXPECT_EQ(torvane::test::ReadLogEntries(), SuccessfulRun(CommandLineFor(folder.path())));
      EXPECT_TRUE(FileExists(folder / kJournal));
    } else {
      EXPECT_EQ(torvane::test::ReadLogEntries(), (Lines{{L"_tWinMain", L"Entry"},
                                                        {L"GetModulePath", L"Entry"},
                                                        {L"GetModulePath", L"Exit"},
                                                        {L"_tWinMain", c.failure}}));
      EXPECT_FALSE(FileExists(folder / kJournal)) << "nothing is started";
    }
  }
}

// Wine gives every folder a short name without spaces, so the launcher itself never sees one
// here; the command line it builds for such a folder is run as it would run it. A program at
// the path's first word ("...\Agent.exe" for "...\Agent Folder\") must not be the one started.
TEST_F(LauncherRun, FolderWithASpaceRunsTheRightProgram) {
  TempFolder root;
  const std::wstring agent = root / L"Agent Folder\\";
  ASSERT_TRUE(::CreateDirectoryW(agent.c_str(), nullptr));
  const std::wstring standIn = torvane::test::SelfFolder() + L"nemsup64.exe";
  ASSERT_TRUE(::CopyFileW(standIn.c_str(), (agent + L"nemsup64.exe").c_str(), FALSE));
  ASSERT_TRUE(::CopyFileW(standIn.c_str(), (root / L"Agent.exe").c_str(), FALSE));

  WCHAR commandLine[torvane::SetupPathCapacity] = {};
  std::copy(agent.begin(), agent.end(), commandLine);
  ASSERT_EQ(torvane::BuildSetupCommandLine(commandLine).failedStep, torvane::SetupCommandStep::None);
  const std::wstring expected = L"\"" + agent + L"nemsup64.exe\" /silent \"" + agent + L"nemrik.ini\"";
  ASSERT_EQ(std::wstring(commandLine), expected);

  bool ran = false;
  torvane::test::RepeatWhileWineLosesTheStart([&] { ran = ExecFile(std::wstring(commandLine).data(), 1); });
  ASSERT_TRUE(ran);
  WCHAR current[MAX_PATH] = {};
  ::GetCurrentDirectoryW(MAX_PATH, current);
  EXPECT_EQ(ReadFileBytes(agent + kJournal), "cmdline=" + Narrow(expected) + "\r\ncwd=" + Narrow(current) + "\r\n");
  EXPECT_FALSE(FileExists(root / kJournal)) << "the program at the path's first word was started";
}

// The executable's own resources: windowed subsystem, version texts and the manifest.
TEST(LauncherImage, IsWindowedAndCarriesVersionAndManifest) {
  const std::wstring exe = torvane::test::SelfFolder() + L"torvane.exe";

  HMODULE image = ::LoadLibraryExW(exe.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(image, nullptr);
  HRSRC manifest = ::FindResourceW(image, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(::LockResource(::LoadResource(image, manifest)));
  const std::string manifestText(text, ::SizeofResource(image, manifest));
  EXPECT_NE(manifestText.find("level=\"asInvoker\" uiAccess=\"false\""), std::string::npos);
  ::FreeLibrary(image);

  const std::string bytes = ReadFileBytes(exe);
  ASSERT_GT(bytes.size(), 0x200u);
  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(bytes.data());
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS64*>(bytes.data() + dos->e_lfanew);
  EXPECT_EQ(nt->OptionalHeader.Subsystem, IMAGE_SUBSYSTEM_WINDOWS_GUI);

  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(exe.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::string block(size, '\0');
  ASSERT_TRUE(::GetFileVersionInfoW(exe.c_str(), 0, size, block.data()));
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00070000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0x00000003u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00070000u);
  EXPECT_EQ(fixed->dwProductVersionLS, 0x00000002u);

  struct Translation {
    WORD language;
    WORD codePage;
  }* translation = nullptr;
  ASSERT_TRUE(::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation), &length));
  EXPECT_EQ(translation->language, 0x0409);
  EXPECT_EQ(translation->codePage, 0x04B0);

  const std::pair<const wchar_t*, const wchar_t*> strings[] = {{L"FileDescription", L"Upgrade library"},
                                                               {L"InternalName", L"torvane.exe"},
                                                               {L"OriginalFilename", L"torvane.exe"},
                                                               {L"ProductVersion", L"7.02"},
                                                               {L"FileVersion", L"7.0.0.3"}};
  for (const auto& [name, expected] : strings) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(name)));
    wchar_t* value = nullptr;
    const std::wstring key = std::wstring(L"\\StringFileInfo\\040904B0\\") + name;
    ASSERT_TRUE(::VerQueryValueW(block.data(), key.c_str(), reinterpret_cast<void**>(&value), &length));
    EXPECT_STREQ(value, expected);
  }
}

}  // namespace
