// "tvupgrade scanner-path", "trust" and "untrust" as an administrator runs them: real
// processes, the real registry, the stand-in stub in a real folder.
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"
#include "tests/support/scanner_registry.h"
#include "tests/trust/stub_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using torvane::test::ScannerKey;
using torvane::test::StubBuild;
using torvane::test::StubFolder;
using torvane::test::TempFolder;
using torvane::test::ToolRun;

// The system's text for `code` as FormatMessage gives it, without the line break behind it.
std::string SystemText(DWORD code) {
  // Language 0 lets the system choose; if FormatMessageW fails it returns 0 and the text is empty.
  WCHAR text[1024] = {};
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                        text, 1024, nullptr);
  std::wstring message(text, length);
  // Trailing CR, LF and spaces are stripped so the text can sit inside an expected line that ends
  // in a single "\n".
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  return torvane::test::Utf8(message);
}

// How a case prepares the machine: the stub in the registered folder, the folder registered
// without a DLL, no scanner key at all, or a long path value written as raw bytes.
enum class Scanner { kStubFolder, kNoStub, kMissing, kPath256Unterminated };

struct CommandCase {
  const char* name;
  const wchar_t* command;
  Scanner scanner;
  std::vector<std::string> settings;
  DWORD exitCode;
  std::string out;                  // "{folder}" stands for the stub's folder, without backslash
  std::vector<std::string> calls{};  // the functions that the stub's journal shows, in order
};

void PrintTo(const CommandCase& c, std::ostream* out) { *out << c.name; }

class TrustCommandTest : public testing::TestWithParam<CommandCase> {
 protected:
  // key_ is declared before folder_, so it is built first and destroyed last.
  ScannerKey key_;
  TempFolder folder_;
};

TEST_P(TrustCommandTest, PrintsAndExits) {
  const CommandCase& c = GetParam();
  // The temporary folder path ends in a backslash; the registry value and every "{folder}" in
  // expected output use it without that backslash.
  const std::wstring folderPath = folder_.path().substr(0, folder_.path().size() - 1);
  switch (c.scanner) {
    case Scanner::kStubFolder:
    case Scanner::kNoStub: key_.SetPath(folderPath); break;
    case Scanner::kMissing: key_.RemoveKey(); break;
    case Scanner::kPath256Unterminated:
      // The folder path plus 244 'x' characters is stored as raw REG_SZ bytes; the expected output
      // shows the plain reader reporting not found while the Ex reader returns the whole path with
      // a backslash added.
      key_.SetPath(REG_SZ, torvane::test::TextBytes(folder_.path() + std::wstring(244, L'x'), false));
      break;
  }
  // Only kStubFolder gets a DLL; the stub is local to the test body, so its files are deleted
  // before the fixture removes the folder.
  StubFolder stub(folder_.path(), c.scanner == Scanner::kStubFolder ? StubBuild::kFull : StubBuild::kNone);
  stub.Configure(c.settings);

  const ToolRun run = torvane::test::RunTool(torvane::test::SelfFolder() + L"tvupgrade.exe", {c.command}, folder_.path());
  EXPECT_EQ(run.exitCode, c.exitCode);
  std::string expected = c.out;
  // Each "{folder}" (8 characters) is replaced by the UTF-8 folder path without its trailing
  // backslash.
  for (std::size_t at = expected.find("{folder}"); at != std::string::npos; at = expected.find("{folder}", at)) {
    expected.replace(at, 8, torvane::test::Utf8(folderPath));
  }
  EXPECT_EQ(run.out, expected);
  EXPECT_EQ(run.err, "");

  std::vector<std::string> calls;
  // A journal line starts with the called function's name; everything from the first space on is
  // dropped, and a line with no space is kept whole.
  for (const std::string& line : stub.Journal()) calls.push_back(line.substr(0, line.find(' ')));
  EXPECT_EQ(calls, c.calls);
}

// The function names the stub writes to its journal, used in the expected call lists below.
const char* const kLoad = "LoadSolvitraInterfaceAndGetProcAddress";
const char* const kSupported = "IsSolvitraSupportedOS";
const char* const kInstalled = "IsSolvitraInstalled";
const char* const kUnload = "UnLoadSolvitraInterface";

// Exit 0 means done, 1 a missing scanner path or a failed load, 3 an error the stub reported,
// printed unsigned so 0xFFFFFFFF shows as 4294967295. installed=0 skips the trust call but still
// unloads; a failed load ends the journal after the load call, with no unload.
const CommandCase kCommandCases[] = {
    {"ScannerPath", L"scanner-path", Scanner::kNoStub, {}, 0,
     "scanner path: {folder}\nscanner path (Ex): {folder}\\\n"},
    {"ScannerPathMissing", L"scanner-path", Scanner::kMissing, {}, 1,
     "scanner path: not found\nscanner path (Ex): not found\n"},
    {"ScannerPathTooLongForOneReader", L"scanner-path", Scanner::kPath256Unterminated, {}, 1,
     "scanner path: not found\nscanner path (Ex): {folder}\\" + std::string(244, 'x') + "\\\n"},
    {"Trust", L"trust", Scanner::kStubFolder, {}, 0, "done\n",
     {kLoad, kSupported, kInstalled, "SV_TrustMe", kUnload}},
    {"Untrust", L"untrust", Scanner::kStubFolder, {}, 0, "done\n",
     {kLoad, kSupported, kInstalled, "SV_UntrustMe", kUnload}},
    {"TrustFeatureAbsent", L"trust", Scanner::kStubFolder, {"installed=0"}, 0, "done\n",
     {kLoad, kSupported, kInstalled, kUnload}},
    {"TrustStubError", L"trust", Scanner::kStubFolder, {"trust=0", "trust_error=5"}, 3, "done with stub error 5\n",
     {kLoad, kSupported, kInstalled, "SV_TrustMe", kUnload}},
    {"UntrustLargeStubError", L"untrust", Scanner::kStubFolder, {"untrust=0", "untrust_error=0xFFFFFFFF"}, 3,
     "done with stub error 4294967295\n",
     {kLoad, kSupported, kInstalled, "SV_UntrustMe", kUnload}},
    {"TrustNoStub", L"trust", Scanner::kNoStub, {}, 1, "failed: 126 " + SystemText(ERROR_MOD_NOT_FOUND) + "\n"},
    {"TrustInterfaceNotLoaded", L"trust", Scanner::kStubFolder, {"load=0", "load_error=5"}, 1,
     "failed: 5 " + SystemText(ERROR_ACCESS_DENIED) + "\n", {kLoad}},
    {"UntrustNoScannerFolder", L"untrust", Scanner::kMissing, {}, 1,
     "failed: 0 no scanner folder as a full local path\n"},
};

// Tests are named after each case's name field, so names must stay unique and consist of letters,
// digits and underscores only.
INSTANTIATE_TEST_SUITE_P(Commands, TrustCommandTest, testing::ValuesIn(kCommandCases),
                         [](const testing::TestParamInfo<CommandCase>& item) { return std::string(item.param.name); });

TEST(TrustCommandUsageTest, ArgumentsGiveTheUsage) {
  TempFolder scratch;
  for (const wchar_t* command : {L"scanner-path", L"trust", L"untrust"}) {
    SCOPED_TRACE(torvane::test::Utf8(command));
    const ToolRun run =
        torvane::test::RunTool(torvane::test::SelfFolder() + L"tvupgrade.exe", {command, L"extra"}, scratch.path());
    // An extra argument after any of the three commands gives exit code 2 and writes the usage to
    // standard error only.
    EXPECT_EQ(run.exitCode, 2u);
    EXPECT_EQ(run.out, "");
    EXPECT_TRUE(run.err.starts_with("usage:\n")) << run.err;  // the text itself: tools suite
  }
}

}  // namespace
