#include "launcher/bounded_string.h"
#include "launcher/log.h"
#include "launcher/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <regex>
#include <set>

namespace {

using torvane::test::ChildCommandLine;
using torvane::test::LogEntry;
using torvane::test::LogFolder;
using torvane::test::Process;
using torvane::test::ReadLogEntries;
using torvane::test::ReadLogText;

std::wstring ThreadField() {
  WCHAR text[16];
  StringCchPrintfW(text, 16, L":%08X", static_cast<unsigned>(::GetCurrentThreadId()));
  return text;
}

// The time field: eight characters HH:MM:SS of a valid time.
void ExpectTimeField(const std::wstring& line) {
  static const std::wregex time_pattern(L"([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]");
  ASSERT_GE(line.size(), 8u);
  EXPECT_TRUE(std::regex_match(line.substr(0, 8), time_pattern)) << testing::PrintToString(line);
}

class LogWriterTest : public testing::Test {
 protected:
  LogFolder logs_;
};

TEST_F(LogWriterTest, LineIsByteExactUtf16WithoutByteOrderMark) {
  ASSERT_TRUE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"_tWinMain", L"Entry"));

  const std::string bytes = torvane::test::ReadFileBytes(torvane::test::kLogFile);
  ASSERT_GE(bytes.size(), 4u);
  // No byte-order mark: the file starts with the first time digit in UTF-16LE.
  EXPECT_TRUE(bytes[0] >= '0' && bytes[0] <= '2' && bytes[1] == '\0') << "first bytes " << int(bytes[0]) << "," << int(bytes[1]);

  const std::wstring text = ReadLogText();
  ExpectTimeField(text);
  EXPECT_EQ(text.substr(8), ThreadField() + L"  torvane.exe _tWinMain Entry\r\n");
}

TEST_F(LogWriterTest, ModuleFieldPadsShortNamesAndKeepsLongOnes) {
  struct Case {
    const wchar_t* module;
    const wchar_t* logLine;     // after the thread field, as WriteLog writes it
    const wchar_t* moduleLine;  // after the thread field, as WriteModuleLog writes it
  };
  const Case cases[] = {
      {L"torvane.exe", L"  torvane.exe Op msg\r\n", L":torvane.exe  msg\r\n"},
      {L"a", L"            a Op msg\r\n", L":a            msg\r\n"},
      {L"exactly12chr", L" exactly12chr Op msg\r\n", L":exactly12chr msg\r\n"},
      {L"a-much-longer-module.dll", L" a-much-longer-module.dll Op msg\r\n", L":a-much-longer-module.dll msg\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(c.module)));
    ::DeleteFileW(torvane::test::kLogFile);
    ASSERT_TRUE(WriteLog(LogFilePath, LogInfo, LogLevelMask, c.module, L"Op", L"msg"));
    ASSERT_TRUE(WriteModuleLog(LogFilePath, LogError, LogLevelMask, c.module, L"msg"));
    const std::wstring text = ReadLogText();
    const std::size_t secondLine = text.find(L"\r\n") + 2;
    ExpectTimeField(text);
    ExpectTimeField(text.substr(secondLine));
    EXPECT_EQ(text.substr(8, secondLine - 8), ThreadField() + c.logLine);
    EXPECT_EQ(text.substr(secondLine + 8), ThreadField() + c.moduleLine);
  }
}

TEST_F(LogWriterTest, LevelsOutsideTheMaskWriteNothingAndSucceed) {
  struct Case {
    int level;
    bool written;
  };
  const Case cases[] = {{LogError, true}, {LogInfo, true}, {3, true}, {4, false}, {0, false}, {8, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    ::DeleteFileW(torvane::test::kLogFile);
    EXPECT_TRUE(WriteLog(LogFilePath, c.level, LogLevelMask, LogModuleName, L"Op", L"text"));
    EXPECT_TRUE(WriteModuleLog(LogFilePath, c.level, LogLevelMask, LogModuleName, L"text"));
    EXPECT_EQ(torvane::test::FileExists(torvane::test::kLogFile), c.written);
  }
}

TEST_F(LogWriterTest, MessagesAreWrittenUnchanged) {
  ASSERT_TRUE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L""));
  ASSERT_TRUE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L"first\r\nsecond"));
  ASSERT_TRUE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L"tab\there, quote \" and %s"));

  const std::wstring text = ReadLogText();
  const std::wstring header = ThreadField() + L"  torvane.exe Op ";
  std::vector<std::wstring> lines;
  for (std::size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u) << "a message with CR LF makes two physical lines";
  EXPECT_EQ(lines[0].substr(8), header) << "an empty message ends the line after the function and one space";
  EXPECT_EQ(lines[1].substr(8), header + L"first");
  EXPECT_EQ(lines[2], L"second");
  EXPECT_EQ(lines[3].substr(8), header + L"tab\there, quote \" and %s");
}

TEST_F(LogWriterTest, NullArgumentsWriteNothing) {
  EXPECT_FALSE(WriteLog(nullptr, LogInfo, LogLevelMask, LogModuleName, L"Op", L"m"));
  EXPECT_FALSE(WriteLog(LogFilePath, LogInfo, LogLevelMask, nullptr, L"Op", L"m"));
  EXPECT_FALSE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, nullptr, L"m"));
  EXPECT_FALSE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", nullptr));
  EXPECT_FALSE(WriteModuleLog(nullptr, LogInfo, LogLevelMask, LogModuleName, L"m"));
  EXPECT_FALSE(WriteModuleLog(LogFilePath, LogInfo, LogLevelMask, nullptr, L"m"));
  EXPECT_FALSE(WriteModuleLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, nullptr));
  EXPECT_FALSE(torvane::test::FileExists(torvane::test::kLogFile));
}

// Callers log a failure and then report its error number: no outcome of a write (written,
// filtered, refused, bad arguments) may change the thread's last error.
TEST_F(LogWriterTest, KeepsTheLastError) {
  struct Write {
    const char* name;
    bool (*write)();
  };
  const Write writes[] = {
      {"written", [] { return WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L"m"); }},
      {"module line", [] { return WriteModuleLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"m"); }},
      {"filtered", [] { return WriteLog(LogFilePath, 4, LogLevelMask, LogModuleName, L"Op", L"m"); }},
      {"no folder", [] { return WriteLog(L"c:\\no-such-folder\\x.log", LogInfo, LogLevelMask, LogModuleName, L"Op", L"m"); }},
      {"null", [] { return WriteLog(nullptr, LogInfo, LogLevelMask, LogModuleName, L"Op", L"m"); }},
  };
  for (const Write& write : writes) {
    SCOPED_TRACE(write.name);
    ::SetLastError(ERROR_INVALID_FUNCTION);
    write.write();
    EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_FUNCTION));
  }
}

// The open refused: another program holds the log without sharing it. (Wine running as root
// ignores the read-only attribute, so that way of refusing cannot be shown here.)
TEST_F(LogWriterTest, RefusedOpenWritesNothing) {
  ASSERT_TRUE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L"one"));
  {
    const torvane::unique_hfile exclusive(
        ::CreateFileW(torvane::test::kLogFile, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(exclusive);
    EXPECT_FALSE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L"two"));
    EXPECT_FALSE(WriteModuleLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"two"));
  }
  EXPECT_EQ(ReadLogEntries(), (std::vector<LogEntry>{{L"Op", L"one"}}));
}

TEST(LogWriterWithoutFolder, CreatesNeitherFolderNorFile) {
  {
    LogFolder logs;  // makes sure no log is left, then the folder goes
  }
  ::RemoveDirectoryW(torvane::test::kLogFolder);
  ASSERT_FALSE(torvane::test::FileExists(torvane::test::kLogFolder)) << "c:\\logs must be absent for this test";
  EXPECT_FALSE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L"m"));
  EXPECT_FALSE(WriteModuleLog(LogFilePath, LogError, LogLevelMask, LogModuleName, L"m"));
  EXPECT_TRUE(WriteLog(LogFilePath, 4, LogLevelMask, LogModuleName, L"Op", L"filtered"));
  EXPECT_FALSE(torvane::test::FileExists(torvane::test::kLogFolder));
}

// Child role: appends `count` lines "<tag> <index>" through WriteLog.
int WriteLines(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 2;
  const int count = _wtoi(args[1].c_str());
  int failures = 0;
  for (int index = 0; index < count; ++index) {
    WCHAR message[64];
    StringCchPrintfW(message, 64, L"%s %d", args[0].c_str(), index);
    if (!WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"writer", message)) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
const torvane::test::ChildRole kWriteLinesRole(L"write-log-lines", &WriteLines);

TEST_F(LogWriterTest, ConcurrentWritersLoseNoLine) {
  constexpr int kLinesPerWriter = 2000;
  const std::wstring count = std::to_wstring(kLinesPerWriter);
  {
    Process first(ChildCommandLine(L"write-log-lines", {L"first", count}));
    Process second(ChildCommandLine(L"write-log-lines", {L"second", count}));
    ASSERT_TRUE(first.started() && second.started());
    ASSERT_TRUE(first.Wait() && second.Wait());
    EXPECT_EQ(first.ExitCode(), 0u);
    EXPECT_EQ(second.ExitCode(), 0u);
  }
  const std::vector<LogEntry> entries = ReadLogEntries();  // every line must match the header pattern
  EXPECT_EQ(entries.size(), 2u * kLinesPerWriter);
  std::set<std::wstring> messages;
  for (const LogEntry& entry : entries) {
    EXPECT_EQ(entry.function, L"writer");
    messages.insert(entry.message);
  }
  for (const wchar_t* tag : {L"first", L"second"}) {
    for (int index = 0; index < kLinesPerWriter; ++index) {
      const std::wstring expected = std::wstring(tag) + L" " + std::to_wstring(index);
      if (!messages.count(expected)) {
        ADD_FAILURE() << "lost line " << testing::PrintToString(expected);
        return;
      }
    }
  }
}

}  // namespace
