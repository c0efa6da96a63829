#include "upgrade/download.h"

#include "base/bounded_string.h"
#include "base/module_path.h"
#include "base/operation_log.h"
#include "base/system_function.h"
#include "base/unique_resource.h"
#include "upgrade/download_internal.h"
#include "upgrade/product_libraries.h"
#include "upgrade/upgrade_errors.h"
#include "upgrade/wide_string_holder.h"

#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <new>

namespace {

using torvane::OperationLog;

constexpr std::size_t kBufferCapacity = 512;  // URL, local path, module folder: 511 characters
constexpr std::size_t kMessageCapacity = 4096;
constexpr std::size_t kRootCapacityBytes = 512;
constexpr DWORD kRequiredFreeMB = 50;
constexpr ULONGLONG kBytesPerMB = 1048576;
constexpr int kAnsiVersionLimit = 500;  // clients up to 5.00 take ANSI strings

// The status of an attempt whose strings had no exact ANSI form: the library was not called.
constexpr DWORD kStatusNotConvertible = MAXDWORD;

// Texts reach the download library as ANSI or UTF-16, as the installed client's version says.
enum class StringForm { Ansi, Wide };

// Holds the ANSI copies of one call's string arguments; a null argument stays null. The holders
// are released in reverse order of creation when the call is over.
template <std::size_t Count>
class AnsiArguments {
 public:
  explicit AnsiArguments(const LPCWSTR (&texts)[Count]) {
    for (std::size_t i = 0; i < Count; ++i) {
      if (texts[i] == nullptr) continue;
      holders_[i] = new (std::nothrow) CWideStringHolder(texts[i]);
      converted_[i] = holders_[i] != nullptr ? holders_[i]->ToAnsi() : nullptr;
      if (converted_[i] == nullptr) complete_ = false;
    }
  }
  AnsiArguments(const AnsiArguments&) = delete;
  AnsiArguments& operator=(const AnsiArguments&) = delete;
  ~AnsiArguments() {
    for (std::size_t i = Count; i-- > 0;) delete holders_[i];
  }

  // False when a text has no exact ANSI form (or memory ran out).
  bool complete() const { return complete_; }
  const void* operator[](std::size_t i) const { return converted_[i]; }

 private:
  CWideStringHolder* holders_[Count] = {};
  const char* converted_[Count] = {};
  bool complete_ = true;
};

// Calls `call` with the texts in the chosen form; in ANSI form a text that does not convert
// exactly fails the attempt with a line of its own, and the library is not called.
template <std::size_t Count, typename Call>
DWORD CallWithForm(StringForm form, const LPCWSTR (&texts)[Count], const OperationLog& log, Call call) {
  if (form == StringForm::Wide) {
    const void* arguments[Count];
    for (std::size_t i = 0; i < Count; ++i) arguments[i] = texts[i];
    return call(arguments);
  }
  const AnsiArguments<Count> ansi(texts);
  if (!ansi.complete()) {
    log.error(L"An argument has no exact form in the ANSI code page; the download library is not called.");
    return kStatusNotConvertible;
  }
  const void* arguments[Count];
  for (std::size_t i = 0; i < Count; ++i) arguments[i] = ansi[i];
  return call(arguments);
}

// The length of a text field of the proxy record; the field's capacity when it holds no
// terminator.
template <std::size_t FieldCapacity>
std::size_t ProxyFieldLength(const WCHAR (&field)[FieldCapacity]) {
  static_assert(FieldCapacity < torvane::ProxyTextCapacity);
  return wcsnlen(field, FieldCapacity);
}

// The download library, unloaded between the two framing lines of the log.
void FreeLibraryLogged(torvane::unique_hmodule& library, const OperationLog& log) {
  log.info(L"calling FreeLibrary.");
  library.reset();
  log.info(L"FreeLibrary suucessful.");
}

}  // namespace

namespace torvane {

bool VolumeRootOf(LPCWSTR pszPath, LPWSTR pszRoot, std::size_t cchRoot) {
  if (pszPath == nullptr || pszRoot == nullptr || cchRoot == 0) return false;
  // Where the root's own text begins after a "\\?\" or "\\?\UNC\" prefix, and whether it is a
  // share (two components) or a drive (one).
  std::size_t start = 0;
  bool share = false;
  if (_wcsnicmp(pszPath, L"\\\\?\\UNC\\", 8) == 0) {
    start = 8;
    share = true;
  } else if (wcsncmp(pszPath, L"\\\\?\\", 4) == 0 || wcsncmp(pszPath, L"\\\\.\\", 4) == 0) {
    start = 4;
  } else if (wcsncmp(pszPath, L"\\\\", 2) == 0) {
    start = 2;
    share = true;
  }
  std::size_t end = start;  // one past the root's last backslash
  for (int components = share ? 2 : 1; components > 0; --components) {
    const std::size_t componentStart = end;
    while (pszPath[end] != L'\0' && pszPath[end] != L'\\') ++end;
    if (end == componentStart) return false;  // an empty drive, server or share name
    if (pszPath[end] == L'\\') {
      ++end;
    } else if (!(share && components == 1)) {
      return false;  // a drive without its backslash, or a server without a share
    }
  }
  const bool needsBackslash = pszPath[end - 1] != L'\\';
  if (end + (needsBackslash ? 1 : 0) >= cchRoot) return false;
  wmemcpy(pszRoot, pszPath, end);
  if (needsBackslash) pszRoot[end++] = L'\\';
  pszRoot[end] = L'\0';
  return true;
}

bool ReadProxyFields(const ProxySettings& settings, WCHAR (&szServer)[ProxyTextCapacity],
                     WCHAR (&szUser)[ProxyTextCapacity], WCHAR (&szPassword)[ProxyTextCapacity]) {
  const std::size_t cchServer = ProxyFieldLength(settings.szServer);
  if (cchServer == ProxyServerCapacity || ProxyFieldLength(settings.szUser) == ProxyUserCapacity ||
      ProxyFieldLength(settings.szPassword) == ProxyPasswordCapacity) {
    return false;
  }
  if (settings.bUseProxy == 1 && cchServer == 0) return false;
  return SUCCEEDED(StringCchCopyW(szServer, ProxyTextCapacity, settings.szServer)) &&
         SUCCEEDED(StringCchCopyW(szUser, ProxyTextCapacity, settings.szUser)) &&
         SUCCEEDED(StringCchCopyW(szPassword, ProxyTextCapacity, settings.szPassword));
}

bool IsDiskFreeSpaceAvailableWith(LPCSTR pszRootPath, DWORD dwRequiredMB, GetDiskFreeSpaceExAFunction* getDiskFreeSpaceEx) {
  if (pszRootPath == nullptr) return false;
  char szRoot[kRootCapacityBytes];
  const std::size_t length = strnlen(pszRootPath, kRootCapacityBytes);
  if (length == kRootCapacityBytes) return false;  // longer than the buffer: not a root we know
  memcpy(szRoot, pszRootPath, length + 1);

  ULARGE_INTEGER availableToCaller{};
  ULARGE_INTEGER total{};
  ULARGE_INTEGER totalFree{};
  ULONGLONG freeBytes = 0;
  if (getDiskFreeSpaceEx != nullptr && getDiskFreeSpaceEx(szRoot, &availableToCaller, &total, &totalFree)) {
    freeBytes = totalFree.QuadPart;
  } else {
    DWORD sectorsPerCluster = 0;
    DWORD bytesPerSector = 0;
    DWORD freeClusters = 0;
    DWORD totalClusters = 0;
    if (!::GetDiskFreeSpaceA(szRoot, &sectorsPerCluster, &bytesPerSector, &freeClusters, &totalClusters)) {
      return false;
    }
    freeBytes = static_cast<ULONGLONG>(freeClusters) * sectorsPerCluster * bytesPerSector;
  }
  return static_cast<ULONGLONG>(dwRequiredMB) * kBytesPerMB <= freeBytes;
}

}  // namespace torvane

bool IsDiskFreeSpaceAvailable(LPCSTR pszRootPath, DWORD dwRequiredMB) {
  if (pszRootPath == nullptr) return false;
  auto* getDiskFreeSpaceEx = torvane::FindSystemFunction<torvane::GetDiskFreeSpaceExAFunction>(
      ::GetModuleHandleW(L"kernel32.dll"), "GetDiskFreeSpaceExA");
  return torvane::IsDiskFreeSpaceAvailableWith(pszRootPath, dwRequiredMB, getDiskFreeSpaceEx);
}

bool INET_DownloadFile2(LPCWSTR pszUrl, LPCWSTR pszLocalPath, DWORD* pdwErrorCode) {
  const OperationLog log(L"INET_DownloadFile2");
  // The first checks still write under the function's earlier name.
  const OperationLog parameterLog(L"INET_DownloadFile");
  log.info(L"start.");

  if (pdwErrorCode == nullptr) {
    parameterLog.error(L"pdwErrorCode is NULL.");
    return false;
  }
  if (pszUrl == nullptr || pszLocalPath == nullptr) {
    parameterLog.error(L"Invalid parameters.");
    *pdwErrorCode = DownloadErrorInvalidParameters;
    return false;
  }
  // A cut URL would fetch another file, a cut path write another one: refuse, never cut.
  if (wcsnlen(pszUrl, kBufferCapacity) == kBufferCapacity) {
    log.error(L"pszUrl is longer than 511 characters.");
    *pdwErrorCode = DownloadErrorInvalidParameters;
    return false;
  }
  if (wcsnlen(pszLocalPath, kBufferCapacity) == kBufferCapacity) {
    log.error(L"pszLocalPath is longer than 511 characters.");
    *pdwErrorCode = DownloadErrorInvalidParameters;
    return false;
  }

  ClientVersion version{};
  DWORD versionError = 0;
  if (!GetVersionNumeric(&version, 0, 0, &versionError)) {
    log.info(L"GetVersionNumeric failied.");
    return false;
  }
  WCHAR szVersion[16] = {};
  StringCchPrintfW(szVersion, 16, L"%d%02d", static_cast<int>(version.bMajor), static_cast<int>(version.bMinor));
  WriteLog(LogFilePath, LogInfo, LogLevelMask, LogModuleName, L"INET_DownloadFile2 Client Version:", szVersion);
  const StringForm form = _wtoi(szVersion) <= kAnsiVersionLimit ? StringForm::Ansi : StringForm::Wide;

  WCHAR szUrl[kBufferCapacity] = {};
  WCHAR szLocalPath[kBufferCapacity] = {};
  StringCchCopyW(szUrl, kBufferCapacity, pszUrl);
  StringCchCopyW(szLocalPath, kBufferCapacity, pszLocalPath);

  WCHAR szModulePath[kBufferCapacity] = {};
  if (!GetModulePath(szModulePath, kBufferCapacity)) {
    log.error(L"GetModulePath failed.");
    *pdwErrorCode = DownloadErrorModulePath;
    return false;
  }

  // The free space of the module folder's volume: "C:\", or "\\server\share\" on a share.
  WCHAR szRoot[kBufferCapacity] = {};
  char szRootAnsi[kRootCapacityBytes] = {};
  const bool rootKnown = torvane::VolumeRootOf(szModulePath, szRoot, kBufferCapacity) &&
                         wcstombs(szRootAnsi, szRoot, kRootCapacityBytes) < kRootCapacityBytes;
  if (!rootKnown || !IsDiskFreeSpaceAvailable(szRootAnsi, kRequiredFreeMB)) {
    log.error(L"IsDiskFreeSpaceAvailable failed.");
    *pdwErrorCode = DownloadErrorDiskSpace;
    return false;
  }

  WCHAR szLibraryPath[kBufferCapacity] = {};
  StringCchCopyW(szLibraryPath, kBufferCapacity, szModulePath);
  const std::size_t moduleLength = wcslen(szLibraryPath);
  HRESULT hr = S_OK;
  if (moduleLength == 0 || szLibraryPath[moduleLength - 1] != L'\\') hr = StringCchCatW(szLibraryPath, kBufferCapacity, L"\\");
  if (SUCCEEDED(hr)) hr = StringCchCatW(szLibraryPath, kBufferCapacity, DownloadLibraryName);
  // By its full path, and its own imports are looked for beside it first.
  torvane::unique_hmodule library(SUCCEEDED(hr) ? ::LoadLibraryExW(szLibraryPath, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH)
                                                : nullptr);
  if (!library) {
    const DWORD error = SUCCEEDED(hr) ? ::GetLastError() : static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE);
    log.errorf<kMessageCapacity>(L"LoadLibrary failed - errorcode(%d).", static_cast<int>(error));
    *pdwErrorCode = DownloadErrorLibraryLoad;
    return false;
  }

  auto* pfnDownloadFileEx = torvane::FindSystemFunction<DownloadFileExFunction>(library.get(), DownloadFileExName);
  auto* pfnZTAC3DownloadFileEx =
      pfnDownloadFileEx != nullptr
          ? torvane::FindSystemFunction<ZTAC3DownloadFileExFunction>(library.get(), ZTAC3DownloadFileExName)
          : nullptr;
  if (pfnDownloadFileEx == nullptr || pfnZTAC3DownloadFileEx == nullptr) {
    log.errorf<kMessageCapacity>(L"GetProcAddress failed - errorcode(%d).", static_cast<int>(::GetLastError()));
    library.reset();  // unloaded without the framing lines
    *pdwErrorCode = DownloadErrorLibraryExport;
    return false;
  }

  // First attempt: direct.
  log.infof<kMessageCapacity>(L"calling pfnZTAC3DownloadFileEx(%s, %s) WITHOUT using proxy settings.", szUrl,
                              szLocalPath);
  const LPCWSTR directTexts[] = {szUrl, szLocalPath};
  const DWORD directStatus = CallWithForm(form, directTexts, log, [&](const void* const* arguments) {
    return pfnZTAC3DownloadFileEx(arguments[0], arguments[1], 0);
  });
  if (directStatus == DownloadStatusStored) {
    log.info(L"pfnZTAC3DownloadFileEx successful.");
    FreeLibraryLogged(library, log);
    return true;
  }
  log.error(L"pfnZTAC3DownloadFileEx failed.");

  // Second attempt: as the product's proxy settings say.
  log.info(L"Now trying to download with Proxy Settings.");
  log.info(L"calling ReadProxySettings.");
  ProxySettings settings;
  SecureZeroMemory(&settings, sizeof(settings));
  if (!ReadProxySettings(&settings)) {
    log.error(L"ReadProxySettings failed.");
    FreeLibraryLogged(library, log);
    return false;
  }
  log.info(L"ReadProxySettings successful.");

  const BYTE useProxy = settings.bUseProxy;
  const WORD port = static_cast<WORD>(settings.dwPort & 0xFFFF);
  WCHAR szServer[kBufferCapacity] = {};
  WCHAR szUser[kBufferCapacity] = {};
  WCHAR szPassword[kBufferCapacity] = {};
  const bool fieldsProper = torvane::ReadProxyFields(settings, szServer, szUser, szPassword);
  SecureZeroMemory(settings.szPassword, sizeof(settings.szPassword));
  if (!fieldsProper) {
    log.error(L"ReadProxySettings: improper Proxy data.");
    FreeLibraryLogged(library, log);
    SecureZeroMemory(szPassword, sizeof(szPassword));
    return false;
  }
  log.infof<kMessageCapacity>(L"The Proxy Server Name is (%s).", szServer);

  DWORD proxyStatus = 0;
  if (useProxy == 1) {
    log.info(L"calling pfnDownloadFileEx with Proxy Settings.");
    const LPCWSTR texts[] = {szUrl, szLocalPath, szServer, szUser, szPassword};
    proxyStatus = CallWithForm(form, texts, log, [&](const void* const* arguments) {
      return pfnDownloadFileEx(arguments[0], arguments[1], arguments[2], port, arguments[3], arguments[4]);
    });
  } else {
    log.info(L"calling pfnDownloadFileEx without Proxy Settings.");
    const LPCWSTR texts[] = {szUrl, szLocalPath};
    proxyStatus = CallWithForm(form, texts, log, [&](const void* const* arguments) {
      return pfnDownloadFileEx(arguments[0], arguments[1], nullptr, 0, nullptr, nullptr);
    });
  }
  SecureZeroMemory(szPassword, sizeof(szPassword));
  if (proxyStatus != DownloadStatusStored) {
    log.errorf<kMessageCapacity>(L"pfnDownloadFileEx failed - errorcode(%d).", static_cast<int>(proxyStatus));
  }
  FreeLibraryLogged(library, log);
  log.info(L"end.");
  return proxyStatus == DownloadStatusStored;
}

bool DownloadTARNSPServicePack(LPCWSTR pszFirstUrl, LPCWSTR pszSecondUrl, LPCWSTR pszLocalPath, DWORD* pdwErrorCode) {
  const OperationLog log(L"DownloadTARNSPServicePack");
  log.info(L"start.");

  if (pdwErrorCode == nullptr) return false;
  if (pszFirstUrl == nullptr || pszLocalPath == nullptr) {
    *pdwErrorCode = DownloadErrorServicePackInvalidParameters;
    return false;
  }

  log.info(L"calling INET_DownloadFile2 1.");
  bool stored = INET_DownloadFile2(pszFirstUrl, pszLocalPath, pdwErrorCode);
  if (!stored) {
    log.error(L"INET_DownloadFile2 1 failed.");
    if (pszSecondUrl != nullptr) {
      log.info(L"calling INET_DownloadFile2 2.");
      stored = INET_DownloadFile2(pszSecondUrl, pszLocalPath, pdwErrorCode);
      if (!stored) log.error(L"INET_DownloadFile2 2 failed.");
    }
  }
  if (!stored) {
    *pdwErrorCode = DownloadErrorNoUrlDelivered;
    return false;
  }
  log.info(L"end.");
  return true;
}
