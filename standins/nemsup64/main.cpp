// Stand-in for the agent's set-up program "nemsup64.exe".
//
// Appends what it received to "nemsup64.journal" beside itself (UTF-8, one record per run):
//   cmdline=<its whole command line>
//   cwd=<its working folder>
// then sleeps and exits as "nemsup64.standin.ini" beside it says:
//   [nemsup64]
//   delay_ms=<milliseconds, default 0>
//   exit_code=<process exit code, default 0>
// Without the INI it records and exits with 0 at once. Windowless, like the real program.
#include "base/win.h"

#include <cwchar>
#include <string>

namespace {

std::wstring OwnFolder() {
  WCHAR path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return L"";
  WCHAR* slash = wcsrchr(path, L'\\');
  if (slash != nullptr) slash[1] = L'\0';
  return path;
}

std::string ToUtf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

void AppendJournal(const std::wstring& folder) {
  WCHAR cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  const std::string record = ToUtf8(L"cmdline=" + std::wstring(GetCommandLineW()) + L"\r\ncwd=" + cwd + L"\r\n");
  const std::wstring journal = folder + L"nemsup64.journal";
  HANDLE file = CreateFileW(journal.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, record.data(), static_cast<DWORD>(record.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const std::wstring folder = OwnFolder();
  AppendJournal(folder);
  const std::wstring settings = folder + L"nemsup64.standin.ini";
  const UINT delay = GetPrivateProfileIntW(L"nemsup64", L"delay_ms", 0, settings.c_str());
  const UINT exitCode = GetPrivateProfileIntW(L"nemsup64", L"exit_code", 0, settings.c_str());
  if (delay != 0) Sleep(delay);
  return static_cast<int>(exitCode);
}
