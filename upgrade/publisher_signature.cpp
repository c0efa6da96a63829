/*
 * Verifies a service pack's Authenticode signature and matches its signer chain against the pinned
 * thumbprints. CheckPublisherSignature returns early when nothing is pinned; otherwise
 * ReadPublisherSignature runs WinVerifyTrust through a VerificationState, then hashes each
 * certificate of the first signer's chain and reads its common name. IsPublisherPinned then needs
 * a zero result and a chain thumbprint equal to a pin. The VerificationState must outlive the
 * chain reading, since the provider data belongs to the open state that its destructor closes.
 */
#include "upgrade/publisher_signature.h"

#include "base/operation_log.h"
#include "base/unique_resource.h"
#include "upgrade/upgrade_errors.h"

#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace {

using torvane::OperationLog;

constexpr std::size_t kMessageCapacity = 1024;

// Closes the verification state that WinVerifyTrust opened, whatever the verification answered.
class VerificationState {
 public:
  // data_.pFile points at this object's own file_, which is why the object is neither copied nor
  // assigned.
  VerificationState(HANDLE hFile, LPCWSTR pszPath) {
    file_.cbStruct = sizeof(file_);
    file_.pcwszFilePath = pszPath;
    file_.hFile = hFile;
    data_.cbStruct = sizeof(data_);
    data_.dwUIChoice = WTD_UI_NONE;
    data_.fdwRevocationChecks = WTD_REVOKE_NONE;
    data_.dwUnionChoice = WTD_CHOICE_FILE;
    data_.pFile = &file_;
    data_.dwStateAction = WTD_STATEACTION_VERIFY;
    data_.dwProvFlags = WTD_REVOCATION_CHECK_NONE | WTD_CACHE_ONLY_URL_RETRIEVAL;
  }
  // A copy would point at the other object's file_ and close the same state twice.
  VerificationState(const VerificationState&) = delete;
  VerificationState& operator=(const VerificationState&) = delete;
  ~VerificationState() {
    // No state was opened, for example when Verify never ran, so there is nothing to close.
    if (data_.hWVTStateData == nullptr) return;
    // The close call may overwrite the last error, which is restored afterwards.
    const DWORD lastError = ::GetLastError();
    // The same action with WTD_STATEACTION_CLOSE releases hWVTStateData.
    data_.dwStateAction = WTD_STATEACTION_CLOSE;
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
    ::SetLastError(lastError);
  }

  LONG Verify() {
    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    // INVALID_HANDLE_VALUE as the window: no interactive user is ever asked.
    return ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data_);
  }
  HANDLE state() const { return data_.hWVTStateData; }

 private:
  WINTRUST_FILE_INFO file_{};
  WINTRUST_DATA data_{};
};

void ReadCommonName(PCCERT_CONTEXT pCert, WCHAR (&szName)[CertificateNameCapacity]) {
  szName[0] = L'\0';
  // The count includes the terminator, so an absent name gives 1 and an empty string.
  const DWORD cch = ::CertGetNameStringW(pCert, CERT_NAME_ATTR_TYPE, 0, const_cast<char*>(szOID_COMMON_NAME), szName,
                                         CertificateNameCapacity);
  if (cch == 0 || cch > CertificateNameCapacity) szName[0] = L'\0';
  // Keeps a cut name terminated.
  szName[CertificateNameCapacity - 1] = L'\0';
}

}  // namespace

bool ReadPublisherSignature(HANDLE hFile, LPCWSTR pszPath, PublisherSignature* pSignature) {
  if (hFile == nullptr || hFile == INVALID_HANDLE_VALUE || pszPath == nullptr || pSignature == nullptr) return false;
  // A reused signature must not keep an earlier chain.
  pSignature->chain.clear();
  VerificationState verification(hFile, pszPath);
  pSignature->lResult = verification.Verify();

  CRYPT_PROVIDER_DATA* provider =
      verification.state() != nullptr ? ::WTHelperProvDataFromStateData(verification.state()) : nullptr;
  CRYPT_PROVIDER_SGNR* signer =
      provider != nullptr ? ::WTHelperGetProvSignerFromChain(provider, 0, FALSE, 0) : nullptr;
  // An unsigned file ends here with an empty chain and true; lResult carries the answer.
  if (signer == nullptr) return true;
  try {
    // reserve and push_back may throw std::bad_alloc, caught below.
    pSignature->chain.reserve(signer->csCertChain);
    for (DWORD i = 0; i < signer->csCertChain; ++i) {
      const CRYPT_PROVIDER_CERT* cert = ::WTHelperGetProvCertFromChain(signer, i);
      // Stops at the first unreadable certificate and keeps those before it.
      if (cert == nullptr || cert->pCert == nullptr) break;
      SignatureCertificate entry;
      // Hashes the DER bytes, the same form as the policy's entries.
      CalculateSha256(cert->pCert->pbCertEncoded, cert->pCert->cbCertEncoded, entry.thumbprint.bytes);
      ReadCommonName(cert->pCert, entry.szCommonName);
      pSignature->chain.push_back(entry);
    }
  } catch (const std::bad_alloc&) {
    pSignature->chain.clear();
    return false;
  }
  return true;
}

bool IsPublisherPinned(const PublisherPolicy& policy, const PublisherSignature& signature) {
  // A chain that matches never counts when the signature does not hold, for example 0x80096010.
  if (!policy.bPinned || signature.lResult != 0) return false;
  // Any chain certificate, signer or issuer, matching any pin is enough: n certificates by m pins
  // comparisons.
  return std::any_of(signature.chain.begin(), signature.chain.end(), [&](const SignatureCertificate& cert) {
    return std::any_of(policy.pins.begin(), policy.pins.end(), [&](const CertificateThumbprint& pin) {
      return std::memcmp(pin.bytes, cert.thumbprint.bytes, Sha256DigestSize) == 0;
    });
  });
}

bool CheckPublisherSignature(HANDLE hFile, LPCWSTR pszPath, const PublisherPolicy& policy, DWORD* pdwErrorCode) {
  const OperationLog log(L"CheckPublisherSignature");
  if (pdwErrorCode == nullptr) {
    log.error(L"pdwErrorCode is NULL.");
    return false;
  }
  // Nothing is pinned: true, with no log line and *pdwErrorCode untouched.
  if (!policy.bPinned) return true;
  log.info(L"start.");
  PublisherSignature signature;
  if (!ReadPublisherSignature(hFile, pszPath, &signature)) {
    log.error(L"The signature cannot be read.");
    *pdwErrorCode = PublisherErrorNotPinned;
    return false;
  }
  if (signature.lResult != 0) {
    // The unsigned cast prints an HRESULT as eight digits, for example 800B0100.
    log.errorf<kMessageCapacity>(L"WinVerifyTrust failed : (%08X)", static_cast<unsigned>(signature.lResult));
    *pdwErrorCode = PublisherErrorNotPinned;
    return false;
  }
  // lResult is already 0 here, so false means only that no pin matched.
  if (!IsPublisherPinned(policy, signature)) {
    log.error(L"No certificate of the signer's chain is pinned.");
    *pdwErrorCode = PublisherErrorNotPinned;
    return false;
  }
  log.info(L"end.");
  return true;
}
