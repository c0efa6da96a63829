#include "process/exec_file_as_console_user.h"

#include "base/bounded_string.h"
#include "process/process_launchers_internal.h"

#include <cstddef>

namespace {

using torvane::internal::CreateEnvironmentBlockFunction;
using torvane::internal::CreateProcessAsUserFunction;
using torvane::internal::CurrentLauncherCalls;
using torvane::internal::DestroyEnvironmentBlockFunction;
using torvane::internal::DuplicateTokenExFunction;
using torvane::internal::FindLauncherFunction;
using torvane::internal::GetActiveConsoleSessionIdFunction;
using torvane::internal::launcher_handle;
using torvane::internal::launcher_module;
using torvane::internal::QueryUserTokenFunction;

constexpr BYTE kWaitUntilEnded = 1;
// What WTSGetActiveConsoleSessionId answers while nobody is attached to the console.
constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;
constexpr DWORD kCreationFlags = NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE;
constexpr DWORD kExitCodeUnreadable = 0;
constexpr std::size_t kPathCapacity = MAX_PATH;

// Loads `fileName` from the system folder by its full path. The plain name would search the
// program's own folder first, and whoever can write there could plant a DLL of that name in a
// service. LOAD_WITH_ALTERED_SEARCH_PATH looks for the DLL's own imports beside it in the system
// folder too, not beside the program.
HMODULE LoadSystemLibrary(LPCWSTR fileName) {
  WCHAR path[kPathCapacity];
  const UINT length = ::GetSystemDirectoryW(path, kPathCapacity);
  if (length == 0) return nullptr;
  if (length >= kPathCapacity || StringCchCatW(path, kPathCapacity, L"\\") < 0 ||
      StringCchCatW(path, kPathCapacity, fileName) < 0) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return nullptr;
  }
  return CurrentLauncherCalls().loadLibraryEx(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Owns an environment block from CreateEnvironmentBlock and destroys it with the function that
// was looked up beside it; the last error survives.
class EnvironmentBlock {
 public:
  EnvironmentBlock() noexcept = default;
  EnvironmentBlock(const EnvironmentBlock&) = delete;
  EnvironmentBlock& operator=(const EnvironmentBlock&) = delete;
  ~EnvironmentBlock() {
    if (block_ == nullptr) return;
    const DWORD lastError = ::GetLastError();
    destroy_(block_);
    ::SetLastError(lastError);
  }

  void adopt(LPVOID block, DestroyEnvironmentBlockFunction* destroy) noexcept {
    block_ = block;
    destroy_ = destroy;
  }
  LPVOID get() const noexcept { return block_; }

 private:
  LPVOID block_ = nullptr;
  DestroyEnvironmentBlockFunction* destroy_ = nullptr;
};

}  // namespace

bool ExecFileAsConsoleUser(LPWSTR commandLine, BYTE wait, DWORD* exitCode) {
  if (commandLine == nullptr || exitCode == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  const torvane::internal::LauncherCalls& calls = CurrentLauncherCalls();

  // kernel32 is in every process already: neither loaded nor released here.
  auto* getActiveConsoleSessionId = FindLauncherFunction<GetActiveConsoleSessionIdFunction>(
      calls.getModuleHandle(L"kernel32.dll"), "WTSGetActiveConsoleSessionId");
  if (getActiveConsoleSessionId == nullptr) return false;

  // Declared in the reverse of their release order: the process's handles, the environment
  // block, the primary token, the user's token, then the libraries in reverse order of loading.
  launcher_module userenv;
  launcher_module wtsapi32;
  launcher_module advapi32;
  launcher_handle userToken;
  launcher_handle primaryToken;
  EnvironmentBlock environment;
  launcher_handle thread;
  launcher_handle process;

  userenv.reset(LoadSystemLibrary(L"Userenv.dll"));
  if (!userenv) return false;
  auto* createEnvironmentBlock =
      FindLauncherFunction<CreateEnvironmentBlockFunction>(userenv.get(), "CreateEnvironmentBlock");
  if (createEnvironmentBlock == nullptr) return false;
  auto* destroyEnvironmentBlock =
      FindLauncherFunction<DestroyEnvironmentBlockFunction>(userenv.get(), "DestroyEnvironmentBlock");
  if (destroyEnvironmentBlock == nullptr) return false;

  wtsapi32.reset(LoadSystemLibrary(L"Wtsapi32.dll"));
  if (!wtsapi32) return false;
  auto* queryUserToken = FindLauncherFunction<QueryUserTokenFunction>(wtsapi32.get(), "WTSQueryUserToken");
  if (queryUserToken == nullptr) return false;

  const DWORD sessionId = getActiveConsoleSessionId();
  if (sessionId == kNoConsoleSession) {
    ::SetLastError(ERROR_NO_SUCH_LOGON_SESSION);  // the function itself sets none
    return false;
  }
  // Out-values are taken over only on success: a failing call may leave anything in them.
  HANDLE token = nullptr;
  if (!queryUserToken(sessionId, &token)) return false;
  userToken.reset(token);

  advapi32.reset(LoadSystemLibrary(L"Advapi32.dll"));
  if (!advapi32) return false;
  auto* createProcessAsUser = FindLauncherFunction<CreateProcessAsUserFunction>(advapi32.get(), "CreateProcessAsUserW");
  if (createProcessAsUser == nullptr) return false;
  auto* duplicateTokenEx = FindLauncherFunction<DuplicateTokenExFunction>(advapi32.get(), "DuplicateTokenEx");
  if (duplicateTokenEx == nullptr) return false;

  HANDLE duplicate = nullptr;
  const bool duplicated =
      duplicateTokenEx(userToken.get(), MAXIMUM_ALLOWED, nullptr, SecurityIdentification, TokenPrimary, &duplicate);
  userToken.reset();  // not needed past here, duplicated or not
  if (!duplicated) return false;
  primaryToken.reset(duplicate);

  // The user's own environment, none of the caller's variables. Without it the process gets the
  // caller's environment, which is not a failure.
  DWORD creationFlags = kCreationFlags;
  LPVOID block = nullptr;
  if (createEnvironmentBlock(&block, primaryToken.get(), FALSE)) {
    environment.adopt(block, destroyEnvironmentBlock);
    creationFlags |= CREATE_UNICODE_ENVIRONMENT;
  }

  WCHAR desktop[] = L"winsta0\\default";
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.lpDesktop = desktop;
  PROCESS_INFORMATION created{};
  if (!createProcessAsUser(primaryToken.get(), nullptr, commandLine, nullptr, nullptr, FALSE, creationFlags,
                           environment.get(), nullptr, &startup, &created)) {
    return false;
  }
  process.reset(created.hProcess);
  thread.reset(created.hThread);

  if (wait == kWaitUntilEnded) calls.waitForSingleObject(process.get(), INFINITE);
  DWORD code = kExitCodeUnreadable;
  if (!calls.getExitCodeProcess(process.get(), &code)) code = kExitCodeUnreadable;
  *exitCode = code;
  return true;
}
