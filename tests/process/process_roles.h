// The child roles that the process-launcher tests start, and reading what they leave behind.
//
//   report <report> <exit-code> <delay-ms> [<release-event>]
//       Waits `delay-ms`, or (bounded) for the named event when one is given, then writes what
//       it sees to <report> and exits with <exit-code>: the marker variable, USERPROFILE, its
//       window station and desktop, its command line.
//   started-report <started-event> <report> <exit-code> <release-event>
//       Sets the named event <started-event> (which the parent made), then goes on as "report"
//       with no delay and <release-event>.
//   doc <verb> <document> [<parameter>...]
//       What a document type's shell command starts: writes <document>.report (the verb, the
//       document, the parameters, its command line) and exits with the number in the document.
//   console-call <result> <wait> <command-line> [bare]
//       Calls ExecFileAsConsoleUser in this process (a renamed copy with its own DLL overrides)
//       and writes the outcome to <result>: the result, the exit code, the last error, whether
//       "Userenv.dll" and "Wtsapi32.dll" are still loaded, and the size of "planted.journal"
//       beside the program. With "bare", then loads those two by their plain names, as a
//       control that a planted copy would be taken.
//
// Reports are UTF-8 "key=value" lines, written whole (a temporary file renamed into place).
#pragma once

#include "base/win.h"
#include "tests/support/child_process.h"
#include "tests/support/key_values.h"
#include "tests/support/wine.h"

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace torvane::test {

// The environment variable that the tests set in their own process and look for in children.
inline constexpr const wchar_t* kMarkerVariable = L"TORVANE_PROCESS_TEST_MARKER";
inline constexpr const char* kAbsent = "(absent)";
// What ExecFileAsConsoleUser must leave in `exitCode` when it fails.
inline constexpr DWORD kUntouched = 0xDEADBEEF;

// Waits (bounded, two minutes) until `path` exists; true when it does.
bool WaitForFile(const std::wstring& path);

bool IsLoaded(const wchar_t* moduleName);

// The system's text for `code` without its line break, as FormatMessageW gives it.
std::string SystemText(DWORD code);

// A renamed copy of this test program in `folder`, with its own Wine DLL load orders
// (HKCU\Software\Wine\AppDefaults\<name>\DllOverrides), which apply from its next start and are
// removed with the object.
class ProgramCopy {
 public:
  using Overrides = std::vector<std::pair<std::wstring, std::wstring>>;
  ProgramCopy(const std::wstring& folder, const std::wstring& name, const Overrides& overrides);
  ProgramCopy(const ProgramCopy&) = delete;
  ProgramCopy& operator=(const ProgramCopy&) = delete;

  // Runs the copy's "console-call" role and returns its result report.
  KeyValues ConsoleCall(BYTE wait, const std::wstring& commandLine, bool thenLoadBare = false) const;

 private:
  std::wstring folder_;
  std::wstring name_;
  WineProgramSettings settings_;
};

}  // namespace torvane::test
