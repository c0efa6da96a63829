#include "tests/process/process_roles.h"

#include "process/exec_file_as_console_user.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>
#include <vector>

namespace torvane::test {
namespace {

constexpr DWORD kReleaseLimitMs = 120000;
constexpr int kRoleUsage = 90;
constexpr int kRoleCannotReport = 91;

std::string Variable(const wchar_t* name) {
  WCHAR value[32767];
  ::SetLastError(ERROR_SUCCESS);
  const DWORD length = ::GetEnvironmentVariableW(name, value, 32767);
  if (length == 0 && ::GetLastError() == ERROR_ENVVAR_NOT_FOUND) return kAbsent;
  return Utf8(std::wstring(value, length < 32767 ? length : 0));
}

std::string ObjectName(HANDLE object) {
  WCHAR name[256] = {};
  DWORD needed = 0;
  if (!::GetUserObjectInformationW(object, UOI_NAME, name, sizeof(name), &needed)) return "?";
  return Utf8(name);
}

// Writes the lines to a temporary file and renames it into place, so a reader sees all or none.
bool WriteReport(const std::wstring& path, const std::string& text) {
  const std::wstring temporary = path + L".tmp";
  HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  return ok && written == text.size() && ::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

int ReportRole(const std::vector<std::wstring>& args) {
  if (args.size() != 3 && args.size() != 4) return kRoleUsage;
  if (args.size() == 4) {
    HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, args[3].c_str());
    if (release == nullptr) return kRoleUsage;
    ::WaitForSingleObject(release, kReleaseLimitMs);
    ::CloseHandle(release);
  } else {
    ::Sleep(static_cast<DWORD>(_wtoi(args[2].c_str())));
  }
  const std::string text = "marker=" + Variable(kMarkerVariable) + "\nuserprofile=" + Variable(L"USERPROFILE") +
                           "\ndesktop=" + ObjectName(::GetProcessWindowStation()) + "\\" +
                           ObjectName(::GetThreadDesktop(::GetCurrentThreadId())) +
                           "\ncmdline=" + Utf8(::GetCommandLineW()) + "\n";
  if (!WriteReport(args[0], text)) return kRoleCannotReport;
  return _wtoi(args[1].c_str());
}
const ChildRole kReportRole(L"report", &ReportRole);

int StartedReportRole(const std::vector<std::wstring>& args) {
  if (args.size() != 4) return kRoleUsage;
  // The release event is held before the parent hears of the start: it may set it and let go
  // of its own handle at once.
  HANDLE release = ::CreateEventW(nullptr, TRUE, FALSE, args[3].c_str());
  HANDLE started = ::OpenEventW(EVENT_MODIFY_STATE, FALSE, args[0].c_str());
  if (release == nullptr || started == nullptr) return kRoleUsage;
  ::SetEvent(started);
  ::CloseHandle(started);
  const int code = ReportRole({args[1], args[2], L"0", args[3]});
  ::CloseHandle(release);
  return code;
}
const ChildRole kStartedReportRole(L"started-report", &StartedReportRole);

int DocumentRole(const std::vector<std::wstring>& args) {
  if (args.size() < 2) return kRoleUsage;
  std::string parameters;
  for (std::size_t i = 2; i < args.size(); ++i) {
    if (i > 2) parameters += '|';
    parameters += Utf8(args[i]);
  }
  const std::string text = "verb=" + Utf8(args[0]) + "\ndocument=" + Utf8(args[1]) + "\nparameters=" + parameters +
                           "\ncmdline=" + Utf8(::GetCommandLineW()) + "\n";
  if (!WriteReport(args[1] + L".report", text)) return kRoleCannotReport;
  return std::atoi(ReadFileBytes(args[1]).c_str());
}
const ChildRole kDocumentRole(L"doc", &DocumentRole);

int ConsoleCallRole(const std::vector<std::wstring>& args) {
  if (args.size() != 3 && !(args.size() == 4 && args[3] == L"bare")) return kRoleUsage;
  DWORD exitCode = kUntouched;
  const bool result = LaunchWhileWineLosesTheStart(ProgramOf(args[2]), [&] {
    std::wstring commandLine = args[2];
    return ExecFileAsConsoleUser(commandLine.data(), static_cast<BYTE>(_wtoi(args[1].c_str())), &exitCode);
  });
  const DWORD error = ::GetLastError();
  const std::string journal = ReadFileBytes(SelfFolder() + L"planted.journal");
  const std::string text = "result=" + std::to_string(result) + "\nexit=" + std::to_string(exitCode) +
                           "\nerror=" + std::to_string(error) + "\nuserenv=" + std::to_string(IsLoaded(L"Userenv.dll")) +
                           "\nwtsapi32=" + std::to_string(IsLoaded(L"Wtsapi32.dll")) +
                           "\njournal=" + std::to_string(journal.size()) + "\n";
  if (!WriteReport(args[0], text)) return kRoleCannotReport;
  if (args.size() == 4) {
    for (const wchar_t* name : {L"Userenv.dll", L"Wtsapi32.dll"}) {
      if (HMODULE module = ::LoadLibraryW(name)) ::FreeLibrary(module);
    }
  }
  return 0;
}
const ChildRole kConsoleCallRole(L"console-call", &ConsoleCallRole);

}  // namespace

bool WaitForFile(const std::wstring& path) {
  for (int attempt = 0; attempt < 1200 && !FileExists(path); ++attempt) ::Sleep(100);
  return FileExists(path);
}

bool IsLoaded(const wchar_t* moduleName) { return ::GetModuleHandleW(moduleName) != nullptr; }

}  // namespace torvane::test

namespace torvane::test {

std::string SystemText(DWORD code) {
  WCHAR text[4096] = {};
  const DWORD length = ::FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                                        LANG_USER_DEFAULT, text, 4096, nullptr);
  std::wstring message(text, length < 4096 ? length : 0);
  while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
    message.pop_back();
  }
  return Utf8(message);
}

ProgramCopy::ProgramCopy(const std::wstring& folder, const std::wstring& name, const Overrides& overrides)
    : folder_(folder), name_(name), settings_(name) {
  EXPECT_TRUE(::CopyFileW(SelfPath().c_str(), (folder_ + name_).c_str(), FALSE)) << ::GetLastError();
  for (const auto& [library, order] : overrides) settings_.SetDllOverride(library, order);
}

KeyValues ProgramCopy::ConsoleCall(BYTE wait, const std::wstring& commandLine, bool thenLoadBare) const {
  const std::wstring result = folder_ + L"console-call.txt";
  ::DeleteFileW(result.c_str());
  const DWORD exitCode = RunAndWait(Quote(folder_ + name_) + L" --child console-call " + Quote(result) + L" " +
                                    std::to_wstring(wait) + L" " + Quote(commandLine) +
                                    (thenLoadBare ? L" bare" : L""));
  EXPECT_EQ(exitCode, 0u) << "the console-call role could not run or report";
  return ReadKeyValues(result);
}

}  // namespace torvane::test
