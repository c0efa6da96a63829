#include "upgrade/install.h"

#include "checksum/checksum_errors.h"
#include "checksum/file_consistency.h"
#include "checksum/service_pack_info.h"
#include "base/bounded_string.h"
#include "process/exec_file.h"
#include "base/module_path.h"
#include "base/operation_log.h"
#include "base/unique_resource.h"
#include "upgrade/descriptor.h"
#include "upgrade/download.h"
#include "upgrade/install_internal.h"
#include "upgrade/installation_event.h"
#include "upgrade/publisher_policy.h"
#include "upgrade/publisher_signature.h"
#include "upgrade/reboot_pending.h"
#include "upgrade/upgrade_errors.h"

#include <cwchar>
#include <initializer_list>

namespace {

using torvane::OperationLog;

constexpr std::size_t kBufferCapacity = torvane::InstallUrlCapacity;  // URLs, paths, the command line: 511 characters
constexpr std::size_t kSectionCapacity = MAX_PATH;
constexpr std::size_t kMessageCapacity = 4096;

constexpr const WCHAR* kDescriptorName = L"torva.ini";
constexpr const WCHAR* kServicePackSection = L"setup64";
constexpr const WCHAR* kEventName = L"torva";
constexpr const WCHAR* kAgentConfigurationName = L"nemrik.ini";

// The installation event and its security objects, held from creation to the end of the call.
// Close() releases them at the point the installation chooses; the destructor is the safety net.
class InstallationEventHold {
 public:
  InstallationEventHold() = default;
  InstallationEventHold(const InstallationEventHold&) = delete;
  InstallationEventHold& operator=(const InstallationEventHold&) = delete;
  ~InstallationEventHold() { Close(); }

  // The event handle, the last error being CreateEventW's; null on failure.
  HANDLE Create(LPCWSTR name) {
    event_ = CreateInstallationEvent(&securityAttributes_, &sid_, &acl_, &securityDescriptor_, name);
    return event_;
  }
  void Close() { CloseInstallationEvent(&securityAttributes_, &sid_, &acl_, &securityDescriptor_, &event_); }

 private:
  SECURITY_ATTRIBUTES* securityAttributes_ = nullptr;
  PSID sid_ = nullptr;
  PACL acl_ = nullptr;
  PSECURITY_DESCRIPTOR securityDescriptor_ = nullptr;
  HANDLE event_ = nullptr;
};

}  // namespace

namespace torvane {

bool NormaliseUrl(LPCWSTR url, WCHAR (&buffer)[kBufferCapacity], const OperationLog& log, LPCWSTR name) {
  const std::size_t length = wcsnlen(url, kBufferCapacity);
  if (length == kBufferCapacity) {
    log.errorf<kMessageCapacity>(L"%s is longer than 511 characters.", name);
    return false;
  }
  // Measured before anything is written: a refusal leaves the buffer as it was.
  const std::size_t slash = length == 0 || url[length - 1] != L'/' ? 1 : 0;
  if (length + slash >= kBufferCapacity) {
    log.errorf<kMessageCapacity>(L"%s with \"/\" is longer than 511 characters.", name);
    return false;
  }
  if (length + slash + wcslen(kDescriptorName) >= kBufferCapacity) {
    log.errorf<kMessageCapacity>(L"%s with \"torva.ini\" is longer than 511 characters.", name);
    return false;
  }
  StringCchCopyW(buffer, kBufferCapacity, url);
  if (slash != 0) StringCchCatW(buffer, kBufferCapacity, L"/");
  return true;
}

bool ReplaceLastSegment(WCHAR (&url)[kBufferCapacity], LPCWSTR fileName) {
  WCHAR* slash = wcsrchr(url, L'/');
  const std::size_t keep = slash != nullptr ? static_cast<std::size_t>(slash - url) + 1 : 0;
  if (keep + wcslen(fileName) >= kBufferCapacity) return false;
  url[keep] = L'\0';
  return SUCCEEDED(StringCchCatW(url, kBufferCapacity, fileName));
}

}  // namespace torvane

namespace {

using torvane::NormaliseUrl;
using torvane::ReplaceLastSegment;

// The descriptor comes from the network: the file it names is downloaded into, run from and
// deleted in the module folder, so it must not be one of the product's own files there, nor a
// short-name alias that could stand for one, nor the running program itself (whatever its name).
bool IsProductFileName(LPCWSTR name) {
  if (wcschr(name, L'~') != nullptr) return true;
  for (LPCWSTR reserved : {L"torva.ini", L"torvane.exe", L"tvupgrade.exe", L"kovrasm.dll", L"dastrel.dll",
                           L"tarnmisc.dll", L"nemsup64.exe", L"nemrik.ini", L"InstRes.LST", L"tarnbldn.ini"}) {
    if (_wcsicmp(name, reserved) == 0) return true;
  }
  WCHAR szProgram[MAX_PATH] = {};
  const DWORD cchProgram = ::GetModuleFileNameW(nullptr, szProgram, MAX_PATH);
  const WCHAR* programName = wcsrchr(szProgram, L'\\');
  return cchProgram != 0 && cchProgram < MAX_PATH && programName != nullptr && _wcsicmp(name, programName + 1) == 0;
}

// The service-pack file that the descriptor already in the module folder names: after a
// successful installation that is the previous service pack, which a repeated installation may
// replace. Empty when there is no descriptor or it names no file.
void ReadPreviousServicePackName(LPCWSTR descriptorPath, WCHAR (&szName)[MAX_PATH]) {
  szName[0] = L'\0';
  ::GetPrivateProfileStringW(kServicePackSection, DescriptorKeyFile, L"", szName, MAX_PATH, descriptorPath);
}

// Removes what the installation downloaded: the service-pack file named by the record, only when
// this run attempted its download (a file it never wrote is not its to delete), and the
// descriptor, which is deleted without a test.
void CleanUp(LPCWSTR moduleFolder, const ServicePackInfo& info, LPCWSTR descriptorPath, bool servicePackAttempted) {
  // Without a file name the path would be the module folder itself, which is never touched.
  if (servicePackAttempted && info.szFileName[0] != L'\0' && !IsProductFileName(info.szFileName)) {
    WCHAR szPath[kBufferCapacity] = {};
    if (SUCCEEDED(StringCchCopyW(szPath, kBufferCapacity, moduleFolder)) &&
        SUCCEEDED(StringCchCatW(szPath, kBufferCapacity, info.szFileName)) &&
        ::GetFileAttributesW(szPath) != INVALID_FILE_ATTRIBUTES) {
      ::SetFileAttributesW(szPath, FILE_ATTRIBUTE_NORMAL);  // a read-only copy must go too
      ::DeleteFileW(szPath);
    }
  }
  ::DeleteFileW(descriptorPath);
}

void LogDownloadCall(const OperationLog& log, LPCWSTR firstUrl, LPCWSTR secondUrl, LPCWSTR localPath) {
  log.info(L"calling DownloadTARNSPServicePack.");
  log.info(firstUrl);
  log.info(secondUrl);
  log.info(localPath);
}

enum class RunOutcome { Installed, NotVerified, NotStarted };

// Verifies the downloaded service pack (its consistency, then its publisher's signature on the
// same handle) and runs it, holding the file open from before the checks until the set-up
// program has ended: the file that runs is the file that was verified, and nobody may write,
// replace or delete it in between. The hold ends before any clean-up.
RunOutcome VerifyAndRun(LPCWSTR moduleFolder, const ServicePackInfo& info, LPCWSTR servicePackPath,
                        const PublisherPolicy& policy, DWORD* pdwErrorCode, const OperationLog& log) {
  const torvane::unique_hfile hold(::CreateFileW(servicePackPath, GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!hold) {
    log.errorf<kMessageCapacity>(L"The service-pack file cannot be held open : (%u)",
                                 static_cast<unsigned>(::GetLastError()));
    *pdwErrorCode = ConsistencyErrorOpen;
    return RunOutcome::NotVerified;
  }
  if (!CheckFileConsistency(servicePackPath, &info, pdwErrorCode)) {
    log.error(L"CheckFileConsistency failed.");
    return RunOutcome::NotVerified;
  }
  if (!CheckPublisherSignature(hold.get(), servicePackPath, policy, pdwErrorCode)) return RunOutcome::NotVerified;

  // A program path with a blank is quoted, so Windows cannot start a program named by a prefix
  // of it; without one the command line is the product's usual one.
  const bool quoteProgram = wcschr(servicePackPath, L' ') != nullptr;
  WCHAR szCommandLine[kBufferCapacity] = {};
  const HRESULT hr = StringCchPrintfW(szCommandLine, kBufferCapacity,
                                      quoteProgram ? L"\"%s%s\" /silent \"%s%s\"" : L"%s%s /silent \"%s%s\"",
                                      moduleFolder, info.szFileName, moduleFolder, kAgentConfigurationName);
  if (FAILED(hr)) {
    log.errorf<kMessageCapacity>(L"The set-up command line is longer than 511 characters : (%08X)",
                                 static_cast<unsigned>(hr));
    return RunOutcome::NotStarted;
  }
  log.infof<kMessageCapacity>(L"EXE Launch Param : %s", szCommandLine);
  if (!ExecFile(szCommandLine, 1)) {
    log.error(L"ExecFile failed.");
    return RunOutcome::NotStarted;
  }
  return RunOutcome::Installed;
}

}  // namespace

bool InstallTARNSPEx(LPCWSTR pszFirstUrl, LPCWSTR pszSecondUrl, DWORD* pdwErrorCode) {
  const OperationLog log(L"InstallTARNSPEx");
  log.info(L"start.");

  if (pszFirstUrl == nullptr || pszSecondUrl == nullptr || pdwErrorCode == nullptr) {
    log.error(L"Invalid Parameters.");
    if (pdwErrorCode != nullptr) *pdwErrorCode = InstallErrorInvalidParameters;
    return false;
  }

  WCHAR szFirstUrl[kBufferCapacity] = {};
  WCHAR szSecondUrl[kBufferCapacity] = {};
  if (!NormaliseUrl(pszFirstUrl, szFirstUrl, log, L"pszFirstUrl") ||
      !NormaliseUrl(pszSecondUrl, szSecondUrl, log, L"pszSecondUrl")) {
    *pdwErrorCode = InstallErrorInvalidParameters;
    return false;
  }
  // The downloads get this reference; the log always shows the buffer.
  LPCWSTR pszSecondUrlRef = szSecondUrl;
  if (_wcsicmp(szFirstUrl, szSecondUrl) == 0) {
    log.error(L"both URLS are same.");
    pszSecondUrlRef = nullptr;
  }

  if (IsInstallationInProgress(kEventName)) {
    log.info(L"ZT Installation is already in progress.");
    *pdwErrorCode = InstallErrorInProgress;
    return false;
  }
  if (IsRebootPending()) {
    log.info(L"Machine is not rebooted since last Inst / UnInst.");
    *pdwErrorCode = InstallErrorRebootPending;
    return false;
  }
  // A policy that cannot be used fails closed, before anything is marked or asked of a server.
  PublisherPolicy policy;
  if (!ReadPublisherPolicy(&policy, pdwErrorCode)) return false;

  InstallationEventHold installation;
  if (installation.Create(kEventName) == nullptr) {
    log.error(L"CreateEventEx failed.");
    *pdwErrorCode = InstallErrorEvent;
    return false;
  }
  // Another installer may have created the event between the test above and the creation: the
  // creation then only opened its event, and both would install at once.
  if (::GetLastError() == ERROR_ALREADY_EXISTS) {
    installation.Close();
    log.info(L"ZT Installation is already in progress.");
    *pdwErrorCode = InstallErrorInProgress;
    return false;
  }

  WCHAR szModuleFolder[kBufferCapacity] = {};
  if (!GetModulePath(szModuleFolder, kBufferCapacity)) {
    log.error(L"GetModulePath failed.");
    installation.Close();
    *pdwErrorCode = InstallErrorModulePath;
    return false;
  }
  const std::size_t moduleLength = wcslen(szModuleFolder);
  if (moduleLength == 0 || szModuleFolder[moduleLength - 1] != L'\\') {
    StringCchCatW(szModuleFolder, kBufferCapacity, L"\\");
  }

  // GetModulePath gives at most 259 characters, so the descriptor's path always fits.
  WCHAR szDescriptorPath[kBufferCapacity] = {};
  StringCchCopyW(szDescriptorPath, kBufferCapacity, szModuleFolder);
  StringCchCatW(szDescriptorPath, kBufferCapacity, kDescriptorName);
  StringCchCatW(szSecondUrl, kBufferCapacity, kDescriptorName);
  StringCchCatW(szFirstUrl, kBufferCapacity, kDescriptorName);

  WCHAR szPreviousName[MAX_PATH] = {};
  ReadPreviousServicePackName(szDescriptorPath, szPreviousName);

  LogDownloadCall(log, szFirstUrl, szSecondUrl, szDescriptorPath);
  if (!DownloadTARNSPServicePack(szFirstUrl, pszSecondUrlRef, szDescriptorPath, pdwErrorCode)) {
    log.error(L"DownloadTARNSPServicePack failed.");
    installation.Close();
    return false;
  }
  log.info(L"DownloadTARNSPServicePack successful.");

  ServicePackInfo info{};
  WCHAR szSection[kSectionCapacity] = {};
  StringCchCopyW(szSection, kSectionCapacity, kServicePackSection);
  // Every failure from here on removes the descriptor, and the service-pack file once its download
  // was attempted, and then closes the event; a code of the driver's own is written after that.
  bool servicePackAttempted = false;
  const auto cleanUpAndClose = [&] {
    CleanUp(szModuleFolder, info, szDescriptorPath, servicePackAttempted);
    installation.Close();
  };
  if (!GetServicePackName(szDescriptorPath, szSection, &info, pdwErrorCode)) {
    log.error(L"GetServicePackInfo failed for TARN_UPGRADE_APP_NAME_X64.");
    cleanUpAndClose();
    return false;
  }
  if (IsProductFileName(info.szFileName)) {
    log.errorf<kMessageCapacity>(L"The service-pack file name (%s) names a file of the product.", info.szFileName);
    cleanUpAndClose();
    *pdwErrorCode = UpgradeErrorDescriptorKeyMissing;
    return false;
  }

  WCHAR szServicePackPath[kBufferCapacity] = {};
  StringCchCopyW(szServicePackPath, kBufferCapacity, szModuleFolder);
  if (FAILED(StringCchCatW(szServicePackPath, kBufferCapacity, info.szFileName))) {
    log.error(L"The service-pack path is longer than 511 characters.");
    cleanUpAndClose();
    *pdwErrorCode = UpgradeErrorDescriptorKeyMissing;
    return false;
  }
  // The download would replace any file of the module folder by the name it gives, and the
  // clean-up would delete it: only a name that is new there, or the previous service pack's, is
  // the service pack's.
  if (_wcsicmp(info.szFileName, szPreviousName) != 0 &&
      ::GetFileAttributesW(szServicePackPath) != INVALID_FILE_ATTRIBUTES) {
    log.errorf<kMessageCapacity>(L"The service-pack file name (%s) names an existing file of the module folder.",
                                 info.szFileName);
    cleanUpAndClose();
    *pdwErrorCode = UpgradeErrorDescriptorKeyMissing;
    return false;
  }
  if (!ReplaceLastSegment(szFirstUrl, info.szFileName) || !ReplaceLastSegment(szSecondUrl, info.szFileName)) {
    log.error(L"The service-pack URL is longer than 511 characters.");
    cleanUpAndClose();
    *pdwErrorCode = UpgradeErrorDescriptorKeyMissing;
    return false;
  }

  LogDownloadCall(log, szFirstUrl, szSecondUrl, szServicePackPath);
  servicePackAttempted = true;
  if (!DownloadTARNSPServicePack(szFirstUrl, pszSecondUrlRef, szServicePackPath, pdwErrorCode)) {
    log.error(L"DownloadTARNSPServicePack failed.");
    cleanUpAndClose();
    return false;
  }
  log.info(L"DownloadTARNSPServicePack successful.");

  switch (VerifyAndRun(szModuleFolder, info, szServicePackPath, policy, pdwErrorCode, log)) {
    case RunOutcome::Installed:
      installation.Close();
      log.info(L"end.");
      return true;
    case RunOutcome::NotVerified:
      cleanUpAndClose();
      return false;
    case RunOutcome::NotStarted:
      break;
  }
  cleanUpAndClose();
  *pdwErrorCode = InstallErrorStart;
  return false;
}
