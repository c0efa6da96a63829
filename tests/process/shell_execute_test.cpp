// ShellExecuteAndWait with the real shell under Wine: this program started through it, a
// document type of our own registered under HKEY_CLASSES_ROOT of the prefix, and the requests
// the shell refuses.
#include "process/shell_execute_and_wait.h"

#include "base/unique_resource.h"
#include "tests/process/document_type.h"
#include "tests/process/process_roles.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torvane::test::FileExists;
using torvane::test::kUntouched;
using torvane::test::ReadKeyValues;
using torvane::test::KeyValues;
using torvane::test::TempFolder;
using torvane::test::Utf8;

bool RunThroughShell(LPCWSTR file, LPCWSTR verb, LPCWSTR parameters, BYTE wait, DWORD* exitCode) {
  return torvane::test::LaunchWhileWineLosesTheStart(
      file, [&] { return ShellExecuteAndWait(file, verb, parameters, SW_SHOWNORMAL, wait, exitCode); });
}

// Parameters that make this program's "report" role write `report` and exit with `exitCode`,
// after `delay` milliseconds or when the event `release` is set.
std::wstring ReportParameters(const std::wstring& report, DWORD exitCode, const std::wstring& release = L"") {
  std::wstring parameters = L"--child report " + torvane::test::Quote(report) + L" " + std::to_wstring(exitCode) + L" 0";
  if (!release.empty()) parameters += L" " + release;
  return parameters;
}

class ShellExecuteTest : public testing::Test {
 protected:
  const std::wstring self_ = torvane::test::SelfPath();
  TempFolder folder_;
};

// ---------------------------------------------------------------------------------------------
// The document type ".tvdoc": the document and the parameters arrive, the exit code comes back.

struct DocumentCase {
  const char* name;
  const wchar_t* verb;
  const wchar_t* parameters;
  const char* exitCode;            // what the document holds, and so what its handler returns
  const char* parametersReported;  // "|"-separated, as the handler got them
};

TEST_F(ShellExecuteTest, OpensADocumentWithItsVerbs) {
  const torvane::test::DocumentType type;
  ASSERT_TRUE(type.registered());
  const DocumentCase cases[] = {
      {"Open", L"open", L"alpha beta", "7", "alpha|beta"},
      {"CustomVerb", L"tvcheck", L"gamma", "9", "gamma"},
      {"EmptyParameters", L"open", L"", "11", ""},
  };
  for (const DocumentCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring document = folder_ / (std::wstring(L"sample") + std::to_wstring(&c - cases) + L".tvdoc");
    folder_.WriteFile(document.substr(folder_.path().size()), c.exitCode);

    DWORD exitCode = kUntouched;
    ASSERT_TRUE(RunThroughShell(document.c_str(), c.verb, c.parameters, 1, &exitCode)) << ::GetLastError();
    EXPECT_EQ(std::to_string(exitCode), c.exitCode);
    const KeyValues seen = ReadKeyValues(document + L".report");
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.at("verb"), Utf8(c.verb));
    EXPECT_EQ(seen.at("document"), Utf8(document));
    EXPECT_EQ(seen.at("parameters"), c.parametersReported);
  }
}

// ---------------------------------------------------------------------------------------------
// Refusals: false, the exit code untouched, the reason in the last error, nothing started.

TEST_F(ShellExecuteTest, RefusalsKeepTheExitCodeAndStartNothing) {
  const std::wstring report = folder_ / L"never.txt";
  const std::wstring parameters = ReportParameters(report, 5);
  folder_.WriteFile(L"plain.tvnone", "no program is associated with this type");
  const std::wstring missing = folder_ / L"missing.exe";
  const std::wstring missingFolder = folder_ / L"nofolder\\missing.exe";
  const std::wstring unassociated = folder_ / L"plain.tvnone";
  struct Case {
    const char* name;
    const wchar_t* file;
    const wchar_t* verb;
    const wchar_t* parameters;
    bool withExitCode;
    DWORD error;
  };
  const Case cases[] = {
      {"NullFile", nullptr, L"open", parameters.c_str(), true, ERROR_INVALID_PARAMETER},
      {"NullVerb", self_.c_str(), nullptr, parameters.c_str(), true, ERROR_INVALID_PARAMETER},
      {"NullParameters", self_.c_str(), L"open", nullptr, true, ERROR_INVALID_PARAMETER},
      {"NullExitCode", self_.c_str(), L"open", parameters.c_str(), false, ERROR_INVALID_PARAMETER},
      {"MissingFile", missing.c_str(), L"open", L"", true, ERROR_FILE_NOT_FOUND},
      {"MissingFolder", missingFolder.c_str(), L"open", L"", true, ERROR_PATH_NOT_FOUND},
      {"UnassociatedType", unassociated.c_str(), L"open", L"", true, ERROR_BAD_EXE_FORMAT},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DWORD exitCode = kUntouched;
    ::SetLastError(ERROR_SUCCESS);
    EXPECT_FALSE(ShellExecuteAndWait(c.file, c.verb, c.parameters, SW_SHOWNORMAL, 1, c.withExitCode ? &exitCode : nullptr));
    EXPECT_EQ(::GetLastError(), c.error);
    EXPECT_EQ(exitCode, kUntouched);
  }
  EXPECT_FALSE(FileExists(report)) << "nothing was started (with wait 1 its report would be there)";
}

TEST_F(ShellExecuteTest, LeavesNoHandleBehind) {
  DWORD exitCode = kUntouched;
  // A first call lets the shell set up what it keeps for the rest of the process's life.
  ASSERT_TRUE(RunThroughShell(self_.c_str(), L"open", ReportParameters(folder_ / L"first.txt", 0).c_str(), 1, &exitCode));

  const HANDLE before = torvane::test::ProbeHandleSlot();
  EXPECT_TRUE(RunThroughShell(self_.c_str(), L"open", ReportParameters(folder_ / L"waited.txt", 3).c_str(), 1, &exitCode));
  const std::wstring unwaited = folder_ / L"unwaited.txt";
  EXPECT_TRUE(RunThroughShell(self_.c_str(), L"open", ReportParameters(unwaited, 4).c_str(), 0, &exitCode));
  EXPECT_FALSE(ShellExecuteAndWait((folder_ / L"missing.exe").c_str(), L"open", L"", SW_SHOWNORMAL, 1, &exitCode));
  EXPECT_EQ(torvane::test::ProbeHandleSlot(), before) << "a handle was left open";
  EXPECT_TRUE(torvane::test::WaitForFile(unwaited));
}

}  // namespace
