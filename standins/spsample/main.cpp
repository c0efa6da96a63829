// Stand-in for a service pack's set-up program: "spsample.exe", published on the build server
// by the demo and the install tests and run by the install driver.
//
// It does something visible: it writes its build number into the build-number file
// "tarnbldn.ini" of its folder (section "ServicePack", key "Build"). Before that it appends one
// record to "spsample.journal" beside itself (UTF-8):
//   cmdline=<its whole command line>
//   cwd=<its working folder>
//   installation=held|free     whether the installation event "torva" exists while it runs
//   self_rename=refused(<error>)|allowed
//                              whether it could rename its own file (and back): a running
//                              program cannot be written anyway, but it can be renamed unless
//                              the installer holds it, so that the verified file is the one
//                              that runs
// Then it sleeps and exits as "spsample.standin.ini" beside it says:
//   [spsample]
//   build=<build number, default 702>
//   delay_ms=<milliseconds, default 0>
//   exit_code=<process exit code, default 0>
//   pause_event=<name>    after writing the build number, stop at the pause point <name>
//                         (standins/common/standin_pause.h) while the installer waits for it
#include "base/win.h"
#include "standins/common/standin_pause.h"
#include "upgrade/build_number_file.h"
#include "upgrade/installation_event.h"

#include <cwchar>
#include <string>

namespace {

std::wstring OwnPath() {
  WCHAR path[MAX_PATH] = {};
  const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
  return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(path);
}

std::wstring FolderOf(const std::wstring& path) { return path.substr(0, path.find_last_of(L'\\') + 1); }

std::string ToUtf8(const std::wstring& text) {
  const int size = WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) WideCharToMultiByte(CP_UTF8, 0, text.c_str(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring SelfRename(const std::wstring& self) {
  const std::wstring moved = self + L".moved";
  if (!MoveFileExW(self.c_str(), moved.c_str(), 0)) return L"refused(" + std::to_wstring(GetLastError()) + L")";
  MoveFileExW(moved.c_str(), self.c_str(), 0);
  return L"allowed";
}

void AppendJournal(const std::wstring& folder, const std::wstring& record) {
  const std::string bytes = ToUtf8(record);
  const std::wstring journal = folder + L"spsample.journal";
  HANDLE file = CreateFileW(journal.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  const std::wstring self = OwnPath();
  const std::wstring folder = FolderOf(self);
  WCHAR cwd[MAX_PATH] = {};
  GetCurrentDirectoryW(MAX_PATH, cwd);
  AppendJournal(folder, L"cmdline=" + std::wstring(GetCommandLineW()) + L"\r\ncwd=" + cwd + L"\r\ninstallation=" +
                            (IsInstallationInProgress(L"torva") ? L"held" : L"free") + L"\r\nself_rename=" +
                            SelfRename(self) + L"\r\n");

  const std::wstring settings = folder + L"spsample.standin.ini";
  const UINT build = GetPrivateProfileIntW(L"spsample", L"build", 702, settings.c_str());
  const UINT delay = GetPrivateProfileIntW(L"spsample", L"delay_ms", 0, settings.c_str());
  const UINT exitCode = GetPrivateProfileIntW(L"spsample", L"exit_code", 0, settings.c_str());
  WriteBuildNumberFile(L"ServicePack", L"Build", build);
  WCHAR pauseEvent[MAX_PATH] = {};
  GetPrivateProfileStringW(L"spsample", L"pause_event", L"", pauseEvent, MAX_PATH, settings.c_str());
  torvane::standin::PauseAt(pauseEvent);
  if (delay != 0) Sleep(delay);
  return static_cast<int>(exitCode);
}
