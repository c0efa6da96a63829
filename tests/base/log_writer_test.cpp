#include "base/bounded_string.h"
#include "base/log.h"
#include "base/log_internal.h"
#include "base/module_path.h"
#include "base/system_function.h"
#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <winioctl.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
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

// Text is written as given, except control characters (see ControlCharactersInMessages).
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
  ASSERT_EQ(lines.size(), 3u) << "a message with CR LF must not make two physical lines";
  EXPECT_EQ(lines[0].substr(8), header) << "an empty message ends the line after the function and one space";
  EXPECT_EQ(lines[1].substr(8), header + L"first??second");
  EXPECT_EQ(lines[2].substr(8), header + L"tab\there, quote \" and %s");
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

// ---------------------------------------------------------------------------------------------
// A log that could be turned against the machine: whoever may create "c:\logs" plants a link
// there, and the privileged writer must not follow it into a file of that person's choosing.

using torvane::test::TempFolder;

constexpr char kVictimBytes[] = "belongs to someone else\r\n";
constexpr DWORD kSymbolicLinkAllowUnprivileged = 0x2;  // Windows 10 1703 and later, developer mode

// What planting a link gave: made, or why this system could make none.
struct Planted {
  bool made;
  std::string why;
};

bool IsReparsePoint(const wchar_t* path) {
  const DWORD attributes = ::GetFileAttributesW(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
}

BOOLEAN MakeSymbolicLink(const wchar_t* link, const std::wstring& target, DWORD flags) {
  return ::CreateSymbolicLinkW(link, target.c_str(), flags | kSymbolicLinkAllowUnprivileged) ||
         ::CreateSymbolicLinkW(link, target.c_str(), flags);
}

// Makes the empty folder `link` a junction (a mount-point reparse point) to the folder `target`;
// the error number when the system refuses.
DWORD MakeJunction(const wchar_t* link, const std::wstring& target) {
  std::wstring folder = target;
  if (folder.size() > 3 && folder.back() == L'\\') folder.pop_back();
  const std::wstring substitute = L"\\??\\" + folder;
  const std::size_t substituteBytes = substitute.size() * sizeof(WCHAR);
  const std::size_t printBytes = folder.size() * sizeof(WCHAR);
  // Reparse data of a mount point: tag, data length, reserved, then four name offsets and
  // lengths and the two names, each terminated.
  std::vector<BYTE> buffer(8 + 8 + substituteBytes + 2 + printBytes + 2, 0);
  const auto put16 = [&](std::size_t at, std::size_t value) {
    const WORD word = static_cast<WORD>(value);
    std::memcpy(&buffer[at], &word, sizeof(word));
  };
  const DWORD tag = IO_REPARSE_TAG_MOUNT_POINT;
  std::memcpy(&buffer[0], &tag, sizeof(tag));
  put16(4, buffer.size() - 8);
  put16(8, 0);
  put16(10, substituteBytes);
  put16(12, substituteBytes + 2);
  put16(14, printBytes);
  std::memcpy(&buffer[16], substitute.data(), substituteBytes);
  std::memcpy(&buffer[16 + substituteBytes + 2], folder.data(), printBytes);

  if (!::CreateDirectoryW(link, nullptr)) return ::GetLastError();
  const torvane::unique_hfile handle(::CreateFileW(link, GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  DWORD returned = 0;
  if (!handle || !::DeviceIoControl(handle.get(), FSCTL_SET_REPARSE_POINT, buffer.data(),
                                    static_cast<DWORD>(buffer.size()), nullptr, 0, &returned, nullptr)) {
    const DWORD error = ::GetLastError();
    ::RemoveDirectoryW(link);
    return error;
  }
  return ERROR_SUCCESS;
}

// One way of planting a link at "c:\logs" or "c:\logs\torvane.log" that leads to the victim
// file "torvane.log" in `victim`. `remove` leaves "c:\logs" a plain empty folder again.
struct PlantedLink {
  const char* name;
  Planted (*plant)(const TempFolder& victim);
  void (*remove)();
};

void RemoveLogFileLink() { ::DeleteFileW(torvane::test::kLogFile); }

void RestoreLogFolder() {
  ::RemoveDirectoryW(torvane::test::kLogFolder);  // a junction or directory link goes, not its target
  ::CreateDirectoryW(torvane::test::kLogFolder, nullptr);
}

const PlantedLink kPlantedLinks[] = {
    {"LogFileIsASecondNameOfAnotherFile",
     [](const TempFolder& victim) {
       if (::CreateHardLinkW(torvane::test::kLogFile, (victim / L"torvane.log").c_str(), nullptr)) return Planted{true, ""};
       return Planted{false, "CreateHardLinkW failed: " + std::to_string(::GetLastError())};
     },
     &RemoveLogFileLink},
    {"LogFileIsASymbolicLink",
     [](const TempFolder& victim) {
       MakeSymbolicLink(torvane::test::kLogFile, victim / L"torvane.log", 0);
       if (IsReparsePoint(torvane::test::kLogFile)) return Planted{true, ""};
       RemoveLogFileLink();
       return Planted{false, "this system made no file symbolic link (Wine 8: CreateSymbolicLinkW answers success and "
                             "makes nothing; Windows: needs the privilege or developer mode)"};
     },
     &RemoveLogFileLink},
    {"LogFolderIsAJunction",
     [](const TempFolder& victim) {
       ::RemoveDirectoryW(torvane::test::kLogFolder);
       const DWORD error = MakeJunction(torvane::test::kLogFolder, victim.path());
       if (error == ERROR_SUCCESS && IsReparsePoint(torvane::test::kLogFolder)) return Planted{true, ""};
       RestoreLogFolder();
       return Planted{false, "this system made no junction (FSCTL_SET_REPARSE_POINT: error " + std::to_string(error) +
                                 "; Wine 8 answers 50, not supported)"};
     },
     &RestoreLogFolder},
    {"LogFolderIsASymbolicLink",
     [](const TempFolder& victim) {
       ::RemoveDirectoryW(torvane::test::kLogFolder);
       MakeSymbolicLink(torvane::test::kLogFolder, victim.path(), SYMBOLIC_LINK_FLAG_DIRECTORY);
       if (IsReparsePoint(torvane::test::kLogFolder)) return Planted{true, ""};
       RestoreLogFolder();
       return Planted{false, "this system made no directory symbolic link (Wine 8: CreateSymbolicLinkW answers "
                             "success and makes nothing; Windows: needs the privilege or developer mode)"};
     },
     &RestoreLogFolder},
};

void PrintTo(const PlantedLink& link, std::ostream* out) { *out << link.name; }

class PlantedLinkTest : public testing::TestWithParam<PlantedLink> {
 protected:
  LogFolder logs_;
};

// Nothing is written through the link, the writers answer false, and a logged operation goes on
// as if logging were off. Once the link is gone, the log is written again.
TEST_P(PlantedLinkTest, NothingIsWrittenThroughIt) {
  const PlantedLink& link = GetParam();
  TempFolder victim;
  victim.WriteFile(L"torvane.log", kVictimBytes);
  const Planted planted = link.plant(victim);
  if (!planted.made) GTEST_SKIP() << planted.why;

  EXPECT_FALSE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L"through the link"));
  EXPECT_FALSE(WriteModuleLog(LogFilePath, LogError, LogLevelMask, LogModuleName, L"through the link"));
  WCHAR modulePath[MAX_PATH] = {};
  EXPECT_TRUE(GetModulePath(modulePath, MAX_PATH)) << "a logged operation must go on without its log";
  EXPECT_EQ(torvane::test::ReadFileBytes(victim / L"torvane.log"), kVictimBytes);

  link.remove();
  EXPECT_EQ(torvane::test::ReadFileBytes(victim / L"torvane.log"), kVictimBytes);
  EXPECT_TRUE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L"plain again"));
  EXPECT_EQ(ReadLogEntries(), (std::vector<LogEntry>{{L"Op", L"plain again"}}));
}

INSTANTIATE_TEST_SUITE_P(Links, PlantedLinkTest, testing::ValuesIn(kPlantedLinks),
                         [](const testing::TestParamInfo<PlantedLink>& param) { return param.param.name; });

// ---------------------------------------------------------------------------------------------
// Several processes appending at once.

// A writer's message: its tag, the line's index and the writing thread's id, all of fixed width,
// so that every line of every writer is 128 bytes long. The thread id also appears in the line's
// header: a line whose two ids differ was put together from two writes.
std::wstring WriterMessage(const std::wstring& tag, int index) {
  WCHAR message[64];
  StringCchPrintfW(message, 64, L"%s %06d %08X", tag.c_str(), index, static_cast<unsigned>(::GetCurrentThreadId()));
  return message;
}
constexpr std::size_t kWriterLineBytes = 128;

// Child role: appends `count` lines through WriteLog; 1 when a call failed.
int WriteLogLines(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 2;
  const int count = _wtoi(args[1].c_str());
  int failures = 0;
  for (int index = 0; index < count; ++index) {
    const std::wstring message = WriterMessage(args[0], index);
    if (!WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"writer", message.c_str())) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
const torvane::test::ChildRole kWriteLogLinesRole(L"write-log-lines", &WriteLogLines);

// Child role: appends `count` lines the way WriteLog does (the same composed line, the same
// open, the same single write), but without taking the append lock.
int AppendLinesWithoutLock(const std::vector<std::wstring>& args) {
  using namespace torvane::log_internal;
  if (args.size() != 2) return 2;
  const int count = _wtoi(args[1].c_str());
  int failures = 0;
  for (int index = 0; index < count; ++index) {
    const std::wstring message = WriterMessage(args[0], index);
    const torvane::unique_hfile file = OpenLogForAppend(LogFilePath);
    if (!file || !AppendInOneWrite(file.get(), ComposeLine(LogModuleName, L"writer", message.c_str()))) ++failures;
  }
  return failures == 0 ? 0 : 1;
}
const torvane::test::ChildRole kAppendWithoutLockRole(L"append-log-lines-without-lock", &AppendLinesWithoutLock);

struct ConcurrentWriters {
  const char* name;
  const wchar_t* role;
  bool locked;
};

void PrintTo(const ConcurrentWriters& writers, std::ostream* out) { *out << writers.name; }

class ConcurrentWritersTest : public testing::TestWithParam<ConcurrentWriters> {
 protected:
  LogFolder logs_;
};

// Two processes append 1500 lines each at once. Every line in the file must be whole: a valid
// header, the writer's own thread id in header and message, nothing torn or mixed. With the lock
// no line is lost either.
// Without the lock, lines stay whole because each is one write: Windows appends a write
// atomically, so none is lost either. Wine finds the end itself and then writes there, so two
// writers can pick the same end and the later line covers the earlier one (a line is lost, but
// whole lines remain). Wine also lets another process see the file's size in the middle of a
// write that crosses a page boundary; lines of 128 bytes never cross one, so that cannot cut a
// line here. A line made of two writes is torn by the other writer in both worlds.
TEST_P(ConcurrentWritersTest, LinesStayWhole) {
  const ConcurrentWriters& writers = GetParam();
  ASSERT_EQ(torvane::log_internal::ComposeLine(LogModuleName, L"writer", WriterMessage(L"writer-1", 0).c_str()).size() *
                sizeof(WCHAR),
            kWriterLineBytes);
  constexpr int kLinesPerWriter = 1500;
  const std::wstring count = std::to_wstring(kLinesPerWriter);
  const std::wstring tags[] = {L"writer-1", L"writer-2"};
  {
    Process first(ChildCommandLine(writers.role, {tags[0], count}));
    Process second(ChildCommandLine(writers.role, {tags[1], count}));
    ASSERT_TRUE(first.started() && second.started());
    ASSERT_TRUE(first.Wait() && second.Wait());
    EXPECT_EQ(first.ExitCode(), 0u);
    EXPECT_EQ(second.ExitCode(), 0u);
  }

  const std::wstring text = ReadLogText();
  ASSERT_FALSE(text.empty());
  ASSERT_EQ(text.substr(text.size() - 2), L"\r\n") << "the log ends in the middle of a line";
  static const std::wregex line_pattern(
      L"([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]:([0-9A-F]{8})  torvane\\.exe writer (writer-[12]) ([0-9]{6}) ([0-9A-F]{8})");
  std::set<std::wstring> seen;
  std::map<std::wstring, int> lastIndex = {{tags[0], -1}, {tags[1], -1}};
  int torn = 0;
  for (std::size_t start = 0, end; (end = text.find(L"\r\n", start)) != std::wstring::npos; start = end + 2) {
    const std::wstring line = text.substr(start, end - start);
    std::wsmatch parts;
    if (!std::regex_match(line, parts, line_pattern) || parts[2] != parts[5]) {
      if (++torn <= 5) ADD_FAILURE() << "not a whole line: " << testing::PrintToString(line);
      continue;
    }
    EXPECT_TRUE(seen.insert(parts[3].str() + L" " + parts[4].str()).second) << "twice: " << testing::PrintToString(line);
    // Every append lands at the end of what is there, so a writer's lines that survive stay in
    // the order it wrote them, and each is one it wrote.
    const int index = std::stoi(parts[4].str());
    EXPECT_LT(index, kLinesPerWriter) << testing::PrintToString(line);
    EXPECT_GT(index, lastIndex[parts[3].str()]) << "out of order: " << testing::PrintToString(line);
    lastIndex[parts[3].str()] = index;
  }
  EXPECT_EQ(torn, 0);

  const std::size_t expected = 2u * kLinesPerWriter;
  if (writers.locked || !torvane::test::RunningUnderWine()) {
    EXPECT_EQ(seen.size(), expected) << "lines were lost";
  } else {
    // Lines are lost (each overwritten by a whole line of the other writer), never added.
    std::printf("note: without the lock Wine lost %zu of %zu lines (each overwritten by a whole line)\n",
                expected - seen.size(), expected);
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, ConcurrentWritersTest,
                         testing::Values(ConcurrentWriters{"WriteLog", L"write-log-lines", true},
                                         ConcurrentWriters{"OneWriteWithoutLock", L"append-log-lines-without-lock", false}),
                         [](const testing::TestParamInfo<ConcurrentWriters>& param) { return param.param.name; });

// Child role: sets the named event `ready`, then writes one line through WriteLog; 1 when the
// event cannot be opened or the line is not written.
int SignalThenWrite(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 2;
  const torvane::unique_handle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, args[0].c_str()));
  if (!ready || !::SetEvent(ready.get())) return 1;
  return WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"writer", args[1].c_str()) ? 0 : 1;
}
const torvane::test::ChildRole kSignalThenWriteRole(L"signal-then-write", &SignalThenWrite);

// A holder of the append lock that never lets go delays a writer but cannot stop it: the writer
// tries for a while (the lock is really asked for), then appends its line without the lock and
// returns. (On Windows the writer's handle must carry the access that LockFileEx needs; an
// append-only handle would fail to lock at once.)
TEST_F(LogWriterTest, WriterWaitsBrieflyThenWritesWhileAnotherHoldsTheAppendLock) {
  using namespace torvane::log_internal;
  ASSERT_TRUE(WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"Op", L"before"));
  const torvane::unique_hfile holder = OpenLogForAppend(LogFilePath);
  ASSERT_TRUE(holder);
  OVERLAPPED range{};
  range.Offset = kAppendLockOffsetLow;
  range.OffsetHigh = kAppendLockOffsetHigh;
  ASSERT_TRUE(::LockFileEx(holder.get(), LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &range));

  const std::wstring readyName = L"Local\\torvane-log-lock-test-" + std::to_wstring(::GetCurrentProcessId());
  const torvane::unique_handle ready(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  ASSERT_TRUE(ready);
  Process writer(ChildCommandLine(L"signal-then-write", {readyName, L"while the lock is held"}));
  ASSERT_TRUE(writer.started());
  ASSERT_EQ(::WaitForSingleObject(ready.get(), 60000), WAIT_OBJECT_0) << "the writer never got going";
  const ULONGLONG readyAt = ::GetTickCount64();
  // The bound only shows that nothing hangs; the lock is still held when the writer is done.
  ASSERT_TRUE(writer.Wait(30000)) << "the writer hangs on the append lock";
  const ULONGLONG waited = ::GetTickCount64() - readyAt;
  EXPECT_EQ(writer.ExitCode(), 0u);
  // Not a speed limit: a writer that never asked for the lock would have ended at once; one that
  // asks tries for 200 ms (the tick count moves in steps of about 16 ms).
  EXPECT_GE(waited, 150u) << "the writer did not try for the append lock";
  std::printf("note: a writer waited %llu ms for a lock that was never released\n",
              static_cast<unsigned long long>(waited));

  EXPECT_TRUE(AppendInOneWrite(holder.get(), ComposeLine(LogModuleName, L"holder", L"while locked")));
  ASSERT_TRUE(::UnlockFileEx(holder.get(), 0, 1, 0, &range));
  EXPECT_EQ(ReadLogEntries(), (std::vector<LogEntry>{{L"Op", L"before"},
                                                     {L"writer", L"while the lock is held"},
                                                     {L"holder", L"while locked"}}));
}

}  // namespace
