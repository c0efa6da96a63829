// The Authenticode signature of a service pack, and the check that it comes from a pinned
// publisher.
#pragma once

#include "base/win.h"
#include "checksum/sha256.h"
#include "upgrade/publisher_policy.h"

#include <vector>

// WinVerifyTrust's answer for a file that carries no signature (TRUST_E_NOSIGNATURE).
inline constexpr LONG SignatureResultNone = static_cast<LONG>(0x800B0100);

// Units of a certificate's subject common name, terminator included (a longer one is cut).
inline constexpr DWORD CertificateNameCapacity = 256;

struct SignatureCertificate {
  CertificateThumbprint thumbprint;  // the SHA-256 of its DER bytes
  WCHAR szCommonName[CertificateNameCapacity] = {};  // empty when the subject has none
};

struct PublisherSignature {
  // WinVerifyTrust's answer: 0 for a valid signature, SignatureResultNone for none, another
  // HRESULT for a signature that does not hold (0x80096010 for a file changed after signing).
  LONG lResult = SignatureResultNone;
  // The certificate chain of the first signer as the system built it, signer first; empty when
  // the file has no signer.
  std::vector<SignatureCertificate> chain;
};

// Verifies the Authenticode signature of the file open as `hFile` (read access; `pszPath` names
// it) with WinVerifyTrust: generic verification, no UI, no revocation check and no retrieval from
// the network, so an endpoint without internet access never waits; and reads the first signer's
// chain. The verification state is closed on every path. True with `*pSignature` filled; false
// only for a null argument or a lack of memory.
bool ReadPublisherSignature(HANDLE hFile, LPCWSTR pszPath, PublisherSignature* pSignature);

// True when the signature is valid and some certificate of its chain is pinned by `policy`.
bool IsPublisherPinned(const PublisherPolicy& policy, const PublisherSignature& signature);

// The install driver's check of a verified service pack, on the handle that holds it: true when
// `policy` pins no publisher, or when the file is validly signed by a pinned publisher's chain.
// Otherwise false with code 608 and one level-1 line, which carries WinVerifyTrust's answer as
// eight hexadecimal digits or says that no certificate of the chain is pinned.
bool CheckPublisherSignature(HANDLE hFile, LPCWSTR pszPath, const PublisherPolicy& policy, DWORD* pdwErrorCode);
