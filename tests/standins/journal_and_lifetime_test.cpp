// What every suite that uses the stand-ins and servers relies on: journals whose lines stay
// whole when several processes write, and loopback servers that do not outlive a test program
// that crashed.
#include "tests/standins/standin_folder.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_servers.h"
#include "upgrade/product_libraries.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torvane::test::ChildCommandLine;
using torvane::test::Export;
using torvane::test::FileExists;
using torvane::test::StandinFolder;
using torvane::test::TempFolder;

using GetVersionNumericFunction = decltype(::GetVersionNumeric);
constexpr int kCallsPerWriter = 300;

int CallGetVersionNumeric(HMODULE dastrel, int count) {
  auto* getVersionNumeric = Export<GetVersionNumericFunction>(dastrel, MAKEINTRESOURCEA(20));
  if (getVersionNumeric == nullptr) return 3;
  for (int i = 0; i < count; ++i) {
    ClientVersion version{};
    DWORD error = 0;
    if (!getVersionNumeric(&version, 0, 0, &error)) return 4;
  }
  return 0;
}

// Child role: loads the "dastrel.dll" args[0] and calls its ordinal 20 args[1] times.
int JournalWriter(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 2;
  const torvane::unique_hmodule dastrel(::LoadLibraryW(args[0].c_str()));
  return CallGetVersionNumeric(dastrel.get(), _wtoi(args[1].c_str()));
}
const torvane::test::ChildRole kJournalWriterRole(L"journal-writer", &JournalWriter);

TEST(StandinJournalTest, LinesOfConcurrentProcessesStayWhole) {
  StandinFolder standins;
  torvane::test::Process child(ChildCommandLine(L"journal-writer", {standins / L"dastrel.dll", std::to_wstring(kCallsPerWriter)}));
  ASSERT_TRUE(child.started()) << child.startError();
  EXPECT_EQ(CallGetVersionNumeric(standins.Load(L"dastrel.dll"), kCallsPerWriter), 0);
  ASSERT_TRUE(child.Wait());
  EXPECT_EQ(child.ExitCode(), 0u);

  const std::string expected =
      "GetVersionNumeric reserved1=0 reserved2=0 result=1 major=7 minor=0 caller=" + torvane::test::Utf8(torvane::test::SelfFileName());
  const std::vector<std::string> lines = standins.Journal(L"dastrel.journal");
  EXPECT_EQ(lines.size(), 2u * kCallsPerWriter);
  for (const std::string& line : lines) ASSERT_EQ(line, expected);
}

// Child role: starts a build server and a proxy, writes their ports and folders to args[0],
// then ends at once as a crash would, without stopping them.
int AbandonServers(const std::vector<std::wstring>& args) {
  if (args.size() != 1) return 2;
  torvane::test::BuildServer server;
  torvane::test::ForwardProxy proxy;
  if (!server.running() || !proxy.running()) return 3;
  const std::wstring record = server.StateFolder() + L"\n" + proxy.StateFolder() + L"\n" + server.root().path() + L"\n";
  const std::string bytes = torvane::test::Utf8(record);
  HANDLE file = ::CreateFileW(args[0].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return 4;
  DWORD written = 0;
  ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(file);
  ::TerminateProcess(::GetCurrentProcess(), 0);
  return 5;
}
const torvane::test::ChildRole kAbandonServersRole(L"abandon-servers", &AbandonServers);

TEST(LoopbackServersTest, EndWhenTheProgramThatStartedThemIsGone) {
  TempFolder folder;
  const std::wstring record = folder / L"servers.txt";
  ASSERT_EQ(torvane::test::RunAndWait(ChildCommandLine(L"abandon-servers", {record})), 0u);

  std::vector<std::wstring> folders;
  for (const std::string& line : torvane::test::SplitLines(torvane::test::ReadFileBytes(record))) {
    folders.emplace_back(line.begin(), line.end());  // C:\TVxxxxxx\ paths are ASCII
  }
  ASSERT_EQ(folders.size(), 3u);
  for (const std::wstring& state : {folders[0], folders[1]}) {
    SCOPED_TRACE(testing::PrintToString(state));
    ASSERT_TRUE(FileExists(state + L"stderr"));
    // A server removes its port file as its last act.
    bool ended = false;
    for (int poll = 0; poll < 1000 && !ended; ++poll) {
      ended = !FileExists(state + L"port");
      if (!ended) ::Sleep(10);
    }
    EXPECT_TRUE(ended);
    EXPECT_EQ(torvane::test::ReadFileBytes(state + L"stderr"), "ended: starter gone\n");
  }
  for (const std::wstring& leftover : folders) torvane::test::RemoveTree(leftover);
}

}  // namespace
