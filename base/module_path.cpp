/*
 * Finds the running executable's folder: it takes the process's module path, cuts it after the
 * last backslash, asks for the short form of that folder and copies the result to the caller's
 * buffer. Entry, exit and each failure are logged under the name GetModulePath.
 */
#include "base/module_path.h"

#include "base/bounded_string.h"
#include "base/operation_log.h"

#include <cwchar>

namespace {
constexpr std::size_t kPathCapacity = MAX_PATH;
constexpr std::size_t kMessageCapacity = 4096;
}  // namespace

bool GetModulePath(LPWSTR pszOutPath, DWORD cchOutPath) {
  const torvane::OperationLog log(L"GetModulePath");
  log.info(L"Entry");

  if (pszOutPath == nullptr) {
    log.error(L"NULL parameter received");
    return false;
  }

  WCHAR szModulePath[kPathCapacity] = {};
  const DWORD cchModule = ::GetModuleFileNameW(nullptr, szModulePath, kPathCapacity);
  // A path that fills the buffer has been cut; its folder would be some other folder.
  if (cchModule == 0 || cchModule >= kPathCapacity) {
    // Only a return of 0 leaves a meaningful last error; when the path filled the buffer,
    // ERROR_INSUFFICIENT_BUFFER is logged instead.
    const DWORD error = cchModule == 0 ? ::GetLastError() : static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER);
    log.errorf<kMessageCapacity>(L"GetModuleFileName failed for : (%u)", static_cast<unsigned>(error));
    return false;
  }

  WCHAR* lastBackslash = wcsrchr(szModulePath, L'\\');
  if (lastBackslash == nullptr) {
    log.error(L"_tcsrchr failed");
    return false;
  }
  // Ending the text right after the backslash keeps the trailing separator, so "c:\app\x.exe"
  // becomes "c:\app\".
  lastBackslash[1] = L'\0';

  WCHAR szShortPath[kPathCapacity] = {};
  const DWORD cchShort = ::GetShortPathNameW(szModulePath, szShortPath, kPathCapacity);
  // A result of kPathCapacity or more is the size the short form would need, not a written copy,
  // so the long form is used then.
  if (cchShort == 0 || cchShort >= kPathCapacity) {
    // No short form (or one that does not fit): the long form serves.
    const HRESULT hr = StringCchCopyW(szShortPath, kPathCapacity, szModulePath);
    if (FAILED(hr)) {
      log.errorf<kMessageCapacity>(L"StringCchCopy failed for szShortPath with : (%08X)", static_cast<unsigned>(hr));
      return false;
    }
  }

  // A cchOutPath that is too small gives STRSAFE_E_INSUFFICIENT_BUFFER, and 0 gives
  // STRSAFE_E_INVALID_PARAMETER.
  const HRESULT hr = StringCchCopyW(pszOutPath, cchOutPath, szShortPath);
  if (FAILED(hr)) {
    log.errorf<kMessageCapacity>(L"StringCchCopy failed for pszOutPath with : (%08X)", static_cast<unsigned>(hr));
    return false;
  }

  log.info(L"Exit");
  return true;
}
