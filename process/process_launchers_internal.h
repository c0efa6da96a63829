// The system calls behind ExecFileAsConsoleUser and ShellExecuteAndWait, gathered in one table.
// The operations reach the system only through the table in use, so a test can put in fakes for
// what a test machine cannot produce: nobody at the console, a refused or unduplicable token, a
// missing system library or function, a shell that answers without a process. Not part of the
// library's interface.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"

#include <shellapi.h>

namespace torvane::internal {

// The session, token and environment functions, looked up by name at run time. Declared here
// because the SDK headers hide some of them below their target version.
using GetActiveConsoleSessionIdFunction = DWORD WINAPI();
using QueryUserTokenFunction = BOOL WINAPI(ULONG sessionId, PHANDLE token);
using CreateEnvironmentBlockFunction = BOOL WINAPI(LPVOID* environment, HANDLE token, BOOL inherit);
using DestroyEnvironmentBlockFunction = BOOL WINAPI(LPVOID environment);
using DuplicateTokenExFunction = BOOL WINAPI(HANDLE token, DWORD desiredAccess, LPSECURITY_ATTRIBUTES attributes,
                                             SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, PHANDLE newToken);
using CreateProcessAsUserFunction = BOOL WINAPI(HANDLE token, LPCWSTR applicationName, LPWSTR commandLine,
                                                LPSECURITY_ATTRIBUTES processAttributes,
                                                LPSECURITY_ATTRIBUTES threadAttributes, BOOL inheritHandles,
                                                DWORD creationFlags, LPVOID environment, LPCWSTR currentDirectory,
                                                LPSTARTUPINFOW startupInfo, LPPROCESS_INFORMATION processInformation);

struct LauncherCalls {
  // Modules and look-ups (ExecFileAsConsoleUser). The session, token and environment functions
  // come through `getProcAddress`.
  HMODULE(WINAPI* getModuleHandle)(LPCWSTR moduleName);
  HMODULE(WINAPI* loadLibraryEx)(LPCWSTR fileName, HANDLE reserved, DWORD flags);
  BOOL(WINAPI* freeLibrary)(HMODULE module);
  FARPROC(WINAPI* getProcAddress)(HMODULE module, LPCSTR name);
  // The shell (ShellExecuteAndWait).
  BOOL(WINAPI* shellExecuteEx)(SHELLEXECUTEINFOW* info);
  // What both do with the handles they get.
  DWORD(WINAPI* waitForSingleObject)(HANDLE handle, DWORD milliseconds);
  BOOL(WINAPI* getExitCodeProcess)(HANDLE process, LPDWORD exitCode);
  BOOL(WINAPI* closeHandle)(HANDLE handle);
};

// The real system's calls.
inline const LauncherCalls& SystemLauncherCalls() {
  static const LauncherCalls calls{&::GetModuleHandleW,       &::LoadLibraryExW,       &::FreeLibrary,
                                   &::GetProcAddress,         &::ShellExecuteExW,      &::WaitForSingleObject,
                                   &::GetExitCodeProcess,     &::CloseHandle};
  return calls;
}

// Where a test's table is put in; null: the system's.
inline const LauncherCalls*& LauncherCallsOverride() {
  static const LauncherCalls* calls = nullptr;
  return calls;
}

// The calls in use.
inline const LauncherCalls& CurrentLauncherCalls() {
  const LauncherCalls* calls = LauncherCallsOverride();
  return calls != nullptr ? *calls : SystemLauncherCalls();
}

// Puts `calls` in use for the object's lifetime (tests only: no launcher may run meanwhile on
// another thread).
class ScopedLauncherCalls {
 public:
  explicit ScopedLauncherCalls(const LauncherCalls& calls) noexcept : previous_(LauncherCallsOverride()) {
    LauncherCallsOverride() = &calls;
  }
  ScopedLauncherCalls(const ScopedLauncherCalls&) = delete;
  ScopedLauncherCalls& operator=(const ScopedLauncherCalls&) = delete;
  ~ScopedLauncherCalls() { LauncherCallsOverride() = previous_; }

 private:
  const LauncherCalls* previous_;
};

// The typed address of `name` in `module` through the calls in use; null when missing.
template <typename Function>
Function* FindLauncherFunction(HMODULE module, const char* name) noexcept {
  if (module == nullptr) return nullptr;
  // FARPROC has a fixed signature; going through void* is the one sanctioned conversion (as in
  // FindSystemFunction).
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(CurrentLauncherCalls().getProcAddress(module, name)));
}

// Owners that release through the calls in use, so a fake table sees every release.
namespace launcher_resource_traits {
struct handle {
  using type = HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { CurrentLauncherCalls().closeHandle(h); }
};
struct module {
  using type = HMODULE;
  static type invalid() noexcept { return nullptr; }
  static void close(type m) noexcept { CurrentLauncherCalls().freeLibrary(m); }
};
}  // namespace launcher_resource_traits

using launcher_handle = unique_resource<launcher_resource_traits::handle>;
using launcher_module = unique_resource<launcher_resource_traits::module>;

}  // namespace torvane::internal
