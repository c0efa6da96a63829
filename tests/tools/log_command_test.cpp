// tvupgrade log run for real: on a trace log written by real runs of torvane.exe and of
// `tvupgrade install`, on logs written here byte by byte (a torn last line, text that is not
// UTF-16, an over-long line, a log larger than any buffer of the reader), and following a log
// that another process appends to.
#include "base/log.h"
#include "tests/support/refusing_port.h"
#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

using torvane::test::TempFolder;
using torvane::test::ToolFolder;
using torvane::test::ToolRun;
using torvane::test::Utf8;

// The lines of a log's text, split at CR LF; the text after the last CR LF is left out.
std::vector<std::wstring> SplitLines(const std::wstring& text) {
  std::vector<std::wstring> lines;
  std::size_t at = 0;
  for (std::size_t end; (end = text.find(L"\r\n", at)) != std::wstring::npos; at = end + 2) {
    lines.push_back(text.substr(at, end - at));
  }
  return lines;
}

// UTF-16LE bytes of `text`, as the log holds it.
std::string Utf16Bytes(const std::wstring& text) {
  std::string bytes;
  for (wchar_t unit : text) {
    bytes += static_cast<char>(unit & 0xFF);
    bytes += static_cast<char>((unit >> 8) & 0xFF);
  }
  return bytes;
}

// What the tool prints for these lines: UTF-8, one "\n" each.
std::string Printed(const std::vector<std::wstring>& lines) {
  std::string out;
  for (const std::wstring& line : lines) out += Utf8(line) + "\n";
  return out;
}

// The fields of a line that torvane.exe's writer wrote: "HH:MM:SS:XXXXXXXX  torvane.exe <op> ...".
std::wstring TimeOf(const std::wstring& line) { return line.substr(0, 8); }
std::wstring ThreadOf(const std::wstring& line) { return line.substr(9, 8); }
std::wstring OperationOf(const std::wstring& line) {
  const std::size_t at = std::wstring(L"HH:MM:SS:XXXXXXXX  torvane.exe ").size();
  return line.substr(at, line.find(L' ', at) - at);
}

// What the two real runs left in "c:\logs\torvane.log", read here without the tool.
struct RealLog {
  std::vector<std::wstring> lines;
  std::wstring launcherThread;  // as the log writes it
  std::wstring installThread;
};

// One row: the options, and which lines they select, decided from the fields read above.
struct Row {
  const char* name;
  std::vector<std::wstring> (*args)(const RealLog&);
  bool (*selects)(const std::wstring& line, const RealLog&);
  std::optional<std::size_t> tail;
};

void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

class LogOfRealRuns : public testing::TestWithParam<Row> {
 protected:
  // torvane.exe beside the stand-in set-up program, then `tvupgrade install` against a port that
  // refuses every connection: both trace into the real log.
  static void SetUpTestSuite() {
    logs_ = new torvane::test::LogFolder;
    tool_ = new ToolFolder;
    const TempFolder launcher;
    const std::wstring bin = torvane::test::SelfFolder();
    for (const wchar_t* name : {L"torvane.exe", L"dastrel.dll", L"tarnmisc.dll", L"nemsup64.exe"}) {
      launcher.CopyIn(bin + name, name);
    }
    torvane::test::RepeatWhileWineLosesTheStart(
        [&] { torvane::test::RunAndWait(torvane::test::Quote(launcher / L"torvane.exe"), L"C:\\"); });
    const std::size_t launcherLines = SplitLines(torvane::test::ReadLogText()).size();
    const torvane::test::RefusingPort refusing;
    const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(refusing.port()) + L"/sp/";
    const ToolRun install = tool_->Run({L"install", url, url});
    EXPECT_EQ(install.exitCode, 581u) << install.out;

    log_.lines = SplitLines(torvane::test::ReadLogText());
    ASSERT_EQ(launcherLines, 12u) << "the launcher's trace";
    ASSERT_GT(log_.lines.size(), launcherLines) << "the install's trace";
    // Every line is a writer's line; the reader of the tests checks its fields.
    ASSERT_EQ(torvane::test::ReadLogEntries().size(), log_.lines.size());
    log_.launcherThread = ThreadOf(log_.lines.front());
    log_.installThread = ThreadOf(log_.lines.back());
  }
  static void TearDownTestSuite() {
    delete tool_;
    delete logs_;
    tool_ = nullptr;
    logs_ = nullptr;
  }

  static torvane::test::LogFolder* logs_;
  static ToolFolder* tool_;
  static RealLog log_;
};
torvane::test::LogFolder* LogOfRealRuns::logs_ = nullptr;
ToolFolder* LogOfRealRuns::tool_ = nullptr;
RealLog LogOfRealRuns::log_;

TEST_P(LogOfRealRuns, PrintsTheSelectedLines) {
  const Row& row = GetParam();
  std::vector<std::wstring> expected;
  for (const std::wstring& line : log_.lines) {
    if (row.selects(line, log_)) expected.push_back(line);
  }
  if (row.tail && expected.size() > *row.tail) expected.erase(expected.begin(), expected.end() - *row.tail);

  const ToolRun run = tool_->Run(row.args(log_));
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, Printed(expected));
  EXPECT_EQ(run.err, "");
}

std::wstring LowerWith0x(const std::wstring& hex) {
  std::wstring lower = L"0x";
  for (wchar_t c : hex) lower += static_cast<wchar_t>(towlower(c));
  return lower;
}

bool All(const std::wstring&, const RealLog&) { return true; }

const Row kRows[] = {
    {"everything", [](const RealLog&) { return std::vector<std::wstring>{L"log"}; }, &All, std::nullopt},
    {"tail 3", [](const RealLog&) { return std::vector<std::wstring>{L"log", L"--tail", L"3"}; }, &All, 3},
    {"tail 0", [](const RealLog&) { return std::vector<std::wstring>{L"log", L"--tail", L"0"}; }, &All, 0},
    {"tail beyond the log", [](const RealLog&) { return std::vector<std::wstring>{L"log", L"--tail", L"100000"}; },
     &All, 100000},
    {"one operation", [](const RealLog&) { return std::vector<std::wstring>{L"log", L"--op", L"ExecFile"}; },
     [](const std::wstring& line, const RealLog&) { return OperationOf(line) == L"ExecFile"; }, std::nullopt},
    {"the install's operation",
     [](const RealLog&) { return std::vector<std::wstring>{L"log", L"--op", L"InstallTARNSPEx"}; },
     [](const std::wstring& line, const RealLog&) { return OperationOf(line) == L"InstallTARNSPEx"; }, std::nullopt},
    {"the launcher's thread",
     [](const RealLog& log) { return std::vector<std::wstring>{L"log", L"--thread", log.launcherThread}; },
     [](const std::wstring& line, const RealLog& log) { return ThreadOf(line) == log.launcherThread; },
     std::nullopt},
    {"a thread in lower case with 0x",
     [](const RealLog& log) { return std::vector<std::wstring>{L"log", L"--thread", LowerWith0x(log.installThread)}; },
     [](const std::wstring& line, const RealLog& log) { return ThreadOf(line) == log.installThread; }, std::nullopt},
    {"since the last line's time",
     [](const RealLog& log) { return std::vector<std::wstring>{L"log", L"--since", TimeOf(log.lines.back())}; },
     [](const std::wstring& line, const RealLog& log) { return TimeOf(line) >= TimeOf(log.lines.back()); },
     std::nullopt},
    {"since midnight", [](const RealLog&) { return std::vector<std::wstring>{L"log", L"--since", L"00:00:00"}; },
     &All, std::nullopt},
    {"operation and tail",
     [](const RealLog&) { return std::vector<std::wstring>{L"log", L"--tail", L"2", L"--op", L"_tWinMain"}; },
     [](const std::wstring& line, const RealLog&) { return OperationOf(line) == L"_tWinMain"; }, 2},
    {"thread, time, operation and tail",
     [](const RealLog& log) {
       return std::vector<std::wstring>{L"log", L"--thread", log.installThread, L"--since", TimeOf(log.lines.front()),
                                        L"--op", L"DownloadTARNSPServicePack", L"--tail", L"1"};
     },
     [](const std::wstring& line, const RealLog& log) {
       return ThreadOf(line) == log.installThread && TimeOf(line) >= TimeOf(log.lines.front()) &&
              OperationOf(line) == L"DownloadTARNSPServicePack";
     },
     1},
    {"another file named with --file",
     [](const RealLog&) { return std::vector<std::wstring>{L"log", L"--file", L"c:\\logs\\torvane.log", L"--tail", L"1"}; },
     &All, 1},
};

INSTANTIATE_TEST_SUITE_P(Options, LogOfRealRuns, testing::ValuesIn(kRows));

// Lines written down from the launcher's trace, so the selection above is not only the test's
// own reading of the fields.
TEST_F(LogOfRealRuns, TheLaunchersLastTwoLinesOfItsEntry) {
  const ToolRun run = tool_->Run({L"log", L"--op", L"_tWinMain", L"--thread", log_.launcherThread, L"--tail", L"2"});
  EXPECT_EQ(run.exitCode, 0u);
  const std::string header = Utf8(L":" + log_.launcherThread + L"  torvane.exe _tWinMain ");
  const std::size_t firstEnd = run.out.find('\n');
  ASSERT_NE(firstEnd, std::string::npos) << run.out;
  EXPECT_EQ(run.out.substr(8, header.size() + 14), header + "After ExecFile");
  EXPECT_EQ(run.out.substr(firstEnd + 9), header + "Exit\n");
}

// The ctest lock "torvane_log" of this suite keeps other suites out of "c:\logs" meanwhile.
class NoLogFolder : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(::GetFileAttributesW(torvane::test::kLogFolder), INVALID_FILE_ATTRIBUTES) << "c:\\logs exists";
  }
  const ToolFolder tool_;
};

TEST_F(NoLogFolder, AMissingLogIsOneLineAndExitCodeOne) {
  const TempFolder folder;
  const struct {
    std::vector<std::wstring> args;
    std::string out;
  } cases[] = {
      {{L"log"}, "no log: the folder of c:\\logs\\torvane.log does not exist\n"},
      {{L"log", L"--follow"}, "no log: the folder of c:\\logs\\torvane.log does not exist\n"},
      {{L"log", L"--file", folder / L"missing.log", L"--tail", L"3"},
       "no log: " + Utf8(folder / L"missing.log") + " does not exist\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const ToolRun run = tool_.Run(c.args);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, c.out);
  }
  // The folder exists, the log does not.
  const torvane::test::LogFolder logs;
  const ToolRun run = tool_.Run({L"log"});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_EQ(run.out, "no log: c:\\logs\\torvane.log does not exist\n");
}

// A file that opens but whose first read fails (Wine: the Linux process's own memory) is a
// failure, not an empty log.
TEST(LogReadError, IsReportedNotPassedOver) {
  const ToolFolder tool;
  const ToolRun run = tool.Run({L"log", L"--file", L"Z:\\proc\\self\\mem"});
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_TRUE(run.out.starts_with("cannot read Z:\\proc\\self\\mem: ")) << run.out;
  EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
}

TEST(LogOptions, WrongOptionsAreWrongUsage) {
  const ToolFolder tool;
  const std::vector<std::vector<std::wstring>> wrong = {
      {L"log", L"--tail"},          {L"log", L"--tail", L"-1"},          {L"log", L"--tail", L"3x"},
      {L"log", L"--thread", L"g1"}, {L"log", L"--thread", L"123456789"}, {L"log", L"--since", L"24:00:00"},
      {L"log", L"--since", L"9:00:00"}, {L"log", L"--op", L""},          {L"log", L"--tail", L"1", L"--tail", L"2"},
      {L"log", L"--lines", L"3"},   {L"log", L"extra"},                  {L"log", L"--follow", L"--follow"},
  };
  for (const std::vector<std::wstring>& args : wrong) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolRun run = tool.Run(args);
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_TRUE(run.err.starts_with("usage:\n")) << run.err;
    EXPECT_EQ(run.out, "");
  }
}

// The failure line of download and install ends with where to look: the log when "c:\logs"
// exists, or that logging is off.
struct HintRow {
  const char* name;
  bool install;
  bool loggingOn;
};
void PrintTo(const HintRow& row, std::ostream* out) { *out << row.name; }

class FailureLine : public testing::TestWithParam<HintRow> {};

TEST_P(FailureLine, SaysWhereToLook) {
  const HintRow& row = GetParam();
  ASSERT_EQ(::GetFileAttributesW(torvane::test::kLogFolder), INVALID_FILE_ATTRIBUTES) << "c:\\logs exists";
  std::optional<torvane::test::LogFolder> logs;
  if (row.loggingOn) logs.emplace();
  const ToolFolder tool;
  const torvane::test::RefusingPort refusing;
  const std::wstring url = L"http://127.0.0.1:" + std::to_wstring(refusing.port()) + L"/sp/";
  const std::wstring target = tool.folder() / L"sp.bin";
  const ToolRun run = row.install ? tool.Run({L"install", url, url}) : tool.Run({L"download", target, url + L"sp.bin"});
  const std::string failure = row.install ? "install" : "download of " + Utf8(target);
  const std::string hint = row.loggingOn ? "; see tvupgrade log --tail 30" : "; logging is off (no folder c:\\logs)";
  EXPECT_EQ(run.exitCode, 581u);
  EXPECT_EQ(run.out, failure + ": error 581 (no URL delivered the file)" + hint + "\n");
  if (row.loggingOn) {
    // Where it points holds the cause.
    const ToolRun log = tool.Run({L"log", L"--tail", L"30"});
    EXPECT_EQ(log.exitCode, 0u);
    EXPECT_NE(log.out.find("torvane.exe DownloadTARNSPServicePack "), std::string::npos) << log.out;
  }
}

INSTANTIATE_TEST_SUITE_P(Commands, FailureLine,
                         testing::Values(HintRow{"download_logging_on", false, true},
                                         HintRow{"download_logging_off", false, false},
                                         HintRow{"install_logging_on", true, true},
                                         HintRow{"install_logging_off", true, false}));

// Logs written here byte by byte, read with --file.
class WrittenLog : public testing::Test {
 protected:
  std::wstring Write(const std::string& bytes) const {
    tool_.folder().WriteFile(L"copy.log", bytes);
    return tool_.folder() / L"copy.log";
  }
  ToolRun Log(std::vector<std::wstring> options) const {
    options.insert(options.begin(), {L"log", L"--file", tool_.folder() / L"copy.log"});
    return tool_.Run(options);
  }
  const ToolFolder tool_;
};

TEST_F(WrittenLog, ATornLastLineIsHeldBack) {
  const std::wstring whole = L"10:00:00:0000002A  torvane.exe InstallTARNSPEx start.";
  const std::string torn = Utf16Bytes(L"10:00:01:0000002A  torvane.exe InstallTARNSPEx half");
  const struct {
    const char* name;
    std::string tail;  // after the whole line
  } cases[] = {
      {"text without CR LF", torn},
      {"a CR without its LF", torn + Utf16Bytes(L"\r")},
      {"half a UTF-16 unit", torn + std::string(1, 'x')},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Write(Utf16Bytes(whole + L"\r\n") + c.tail);
    for (const std::vector<std::wstring>& options : {std::vector<std::wstring>{}, {L"--tail", L"1"}}) {
      const ToolRun run = Log(options);
      EXPECT_EQ(run.exitCode, 0u);
      EXPECT_EQ(run.out, Utf8(whole) + "\n");
    }
  }
}

TEST_F(WrittenLog, TextThatIsNotUtf16AndOverLongLinesArePrintedWithReplacementCharacters) {
  const std::wstring head = L"10:00:00:0000002A  torvane.exe Op ";
  const std::wstring longLine = head + std::wstring(70000, L'x');
  const std::wstring lines[] = {
      head + L"lone high \xD800 end",
      head + L"lone low \xDC00 end",
      head + L"pair \xD83D\xDE00 e-acute \x00E9 end",
      longLine,
      head + L"after the long line",
  };
  std::wstring text;
  for (const std::wstring& line : lines) text += line + L"\r\n";
  Write(Utf16Bytes(text));
  const std::string headUtf8 = Utf8(head);
  // The first 64 KiB of the long line (32768 units), then U+FFFD where the rest was left out.
  const std::string expected = headUtf8 + "lone high \xEF\xBF\xBD end\n" + headUtf8 + "lone low \xEF\xBF\xBD end\n" +
                               headUtf8 + "pair \xF0\x9F\x98\x80 e-acute \xC3\xA9 end\n" +
                               Utf8(longLine.substr(0, 32768)) + "\xEF\xBF\xBD\n" + headUtf8 +
                               "after the long line\n";
  for (const std::vector<std::wstring>& options : {std::vector<std::wstring>{}, {L"--tail", L"5"}, {L"--op", L"Op"}}) {
    SCOPED_TRACE(testing::PrintToString(options));
    const ToolRun run = Log(options);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_EQ(run.out, expected);
  }
}

// A log of several MiB, far larger than the reader's blocks (64 KiB), its line, and its output
// buffer. Line lengths vary, and the lines around two places are laid out so that a CR LF
// straddles a 64 KiB boundary counted from the start (where a reading from the start cuts) and
// one counted from the end (where a reading backwards from the end cuts).
class LargeLog : public WrittenLog {
 protected:
  void SetUp() override {
    constexpr std::size_t kBlockUnits = 32768;
    // Line n: its time counts seconds from n, its thread is n % 7, its operation Op0 or Op1.
    auto numbered = [](std::size_t n, std::size_t padding) {
      WCHAR header[64];
      ::swprintf(header, 64, L"%02u:%02u:%02u:%08X  torvane.exe %ls ", static_cast<unsigned>(n / 3600 % 24),
                 static_cast<unsigned>(n / 60 % 60), static_cast<unsigned>(n % 60), static_cast<unsigned>(n % 7),
                 n % 3 == 0 ? L"Op0" : L"Op1");
      return std::wstring(header) + std::wstring(padding, static_cast<wchar_t>(L'a' + n % 26));
    };
    const std::size_t headLength = numbered(0, 0).size();
    std::size_t units = 0;
    auto add = [&](std::size_t padding) {
      lines_.push_back(numbered(lines_.size(), padding));
      units += lines_.back().size() + 2;
    };
    // From the start: lines up to just before the first block's end, then one whose CR is the
    // block's last unit and whose LF is the next block's first.
    while (units + 200 < kBlockUnits) add(10 + lines_.size() * 7 % 90);
    straddling_ = lines_.size();
    add(kBlockUnits - 1 - units - headLength);
    EXPECT_EQ(units, kBlockUnits + 1);
    // The body: several MiB.
    while (units < 3 * 1024 * 1024) add(10 + lines_.size() * 13 % 150);
    // From the end: the last kBlockUnits - 1 units are whole lines, so the CR LF before them
    // straddles the lower boundary of the last block.
    std::size_t tailUnits = 0;
    const std::size_t tailFrom = lines_.size();
    while (tailUnits + 300 < kBlockUnits - 1) {
      add(100);
      tailUnits += lines_.back().size() + 2;
    }
    add(kBlockUnits - 1 - tailUnits - 2 - headLength);
    tailUnits += lines_.back().size() + 2;
    EXPECT_EQ(tailUnits, kBlockUnits - 1);
    tailLines_ = lines_.size() - tailFrom;

    std::wstring text;
    for (const std::wstring& line : lines_) text += line + L"\r\n";
    Write(Utf16Bytes(text));
  }

  std::vector<std::wstring> Last(std::size_t count, const std::wstring& operation = L"") const {
    std::vector<std::wstring> selected;
    for (const std::wstring& line : lines_) {
      if (operation.empty() || OperationOf(line) == operation) selected.push_back(line);
    }
    if (selected.size() > count) selected.erase(selected.begin(), selected.end() - count);
    return selected;
  }

  // The lines of one thread (line n was written by thread n % 7).
  std::vector<std::wstring> OfThread(std::size_t thread) const {
    std::vector<std::wstring> selected;
    for (std::size_t n = 0; n < lines_.size(); ++n) {
      if (n % 7 == thread) selected.push_back(lines_[n]);
    }
    return selected;
  }

  std::vector<std::wstring> lines_;
  std::size_t tailLines_ = 0;
  std::size_t straddling_ = 0;  // the line whose CR LF straddles the first block's end
};

TEST_F(LargeLog, TailAndFiltersAcrossBlocks) {
  ASSERT_GT(lines_.size(), 10000u);
  const struct {
    std::vector<std::wstring> options;
    std::vector<std::wstring> expected;
  } cases[] = {
      {{L"--tail", L"5"}, Last(5)},
      {{L"--tail", std::to_wstring(tailLines_)}, Last(tailLines_)},
      {{L"--tail", std::to_wstring(tailLines_ + 1)}, Last(tailLines_ + 1)},
      {{L"--tail", L"3000"}, Last(3000)},
      {{L"--tail", L"400", L"--op", L"Op0"}, Last(400, L"Op0")},
      {{}, lines_},
      // The line whose CR LF straddles the first block's end, and the next, each alone.
      {{L"--thread", std::to_wstring(straddling_ % 7)}, OfThread(straddling_ % 7)},
      {{L"--thread", std::to_wstring((straddling_ + 1) % 7)}, OfThread((straddling_ + 1) % 7)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.options));
    const ToolRun run = Log(c.options);
    EXPECT_EQ(run.exitCode, 0u);
    EXPECT_TRUE(run.out == Printed(c.expected)) << "expected " << c.expected.size() << " lines, got "
                                                 << std::count(run.out.begin(), run.out.end(), '\n');
  }
}

// Appends one line to the log `args[0]` through the library's writer: another process than the
// one that reads it.
int AppendLogLine(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 98;
  return WriteLog(args[0].c_str(), LogInfo, LogLevelMask, LogModuleName, L"FollowProbe", args[1].c_str()) ? 0 : 1;
}
const torvane::test::ChildRole kAppendLogLineRole(L"append-log-line", &AppendLogLine);

// Appends raw bytes to the file `args[0]`: the hexadecimal digits of `args[1]`.
int AppendBytes(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 98;
  std::string bytes;
  for (std::size_t i = 0; i + 1 < args[1].size(); i += 2) {
    bytes += static_cast<char>(std::stoi(std::wstring(args[1].substr(i, 2)), nullptr, 16));
  }
  const torvane::unique_hfile file(::CreateFileW(args[0].c_str(), FILE_APPEND_DATA,
                                                 FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  return file && ::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                 written == bytes.size()
             ? 0
             : 1;
}
const torvane::test::ChildRole kAppendBytesRole(L"append-bytes", &AppendBytes);

std::wstring Hex(const std::string& bytes) {
  std::wstring hex;
  for (unsigned char byte : bytes) {
    const wchar_t digits[] = L"0123456789ABCDEF";
    hex += digits[byte >> 4];
    hex += digits[byte & 0xF];
  }
  return hex;
}

TEST_F(WrittenLog, FollowPrintsWhatAnotherProcessAppends) {
  const std::wstring first = L"10:00:00:0000002A  torvane.exe InstallTARNSPEx start.";
  const std::wstring path = Write(Utf16Bytes(first + L"\r\n"));
  torvane::test::RunningTool follow(tool_.program(), {L"log", L"--file", path, L"--follow"}, tool_.folder().path());
  ASSERT_TRUE(follow.started());
  ASSERT_TRUE(follow.WaitForOutput(Utf8(first) + "\n")) << follow.Output();

  // A line that the library's writer appends in another process.
  EXPECT_EQ(torvane::test::RunAndWait(torvane::test::ChildCommandLine(L"append-log-line", {path, L"appended later"})), 0u);
  ASSERT_TRUE(follow.WaitForOutput("  torvane.exe FollowProbe appended later\n")) << follow.Output();

  // A line written in two parts: it appears once, whole.
  const std::wstring split = L"10:00:02:0000002A  torvane.exe InstallTARNSPEx end.";
  EXPECT_EQ(torvane::test::RunAndWait(
                torvane::test::ChildCommandLine(L"append-bytes", {path, Hex(Utf16Bytes(split.substr(0, 30)))})),
            0u);
  EXPECT_EQ(torvane::test::RunAndWait(torvane::test::ChildCommandLine(
                L"append-bytes", {path, Hex(Utf16Bytes(split.substr(30) + L"\r\n"))})),
            0u);
  ASSERT_TRUE(follow.WaitForOutput(Utf8(split) + "\n")) << follow.Output();
  const std::string out = follow.Output();
  EXPECT_EQ(out.find(Utf8(split.substr(0, 30)) + "\n"), std::string::npos) << out;

  EXPECT_FALSE(follow.HasEnded()) << "it keeps waiting";
  follow.End();
  EXPECT_TRUE(follow.HasEnded());
  const std::string ended = follow.Output();
  EXPECT_TRUE(ended.starts_with(Utf8(first) + "\n")) << ended;
  EXPECT_EQ(ended.find(Utf8(split)), ended.rfind(Utf8(split))) << "printed once: " << ended;
}

}  // namespace
