// The machine's publisher policy: the certificates whose holders may publish service packs for
// this machine. An administrator pins them under HKEY_LOCAL_MACHINE
// "SOFTWARE\Policies\torvane\Upgrade", value "TrustedPublishers" (REG_MULTI_SZ), one entry per
// certificate: the SHA-256 of its DER bytes as 64 hexadecimal digits, in either case, with any
// blanks and colons between them.
#pragma once

#include "base/win.h"
#include "checksum/sha256.h"

#include <vector>

inline constexpr const WCHAR* PublisherPolicyKey = L"SOFTWARE\\Policies\\torvane\\Upgrade";
inline constexpr const WCHAR* PublisherPolicyValue = L"TrustedPublishers";
// The most bytes the value may hold; a larger one is unusable.
inline constexpr DWORD PublisherPolicyMaxBytes = 65536;

// The SHA-256 of one certificate's DER bytes.
struct CertificateThumbprint {
  BYTE bytes[Sha256DigestSize] = {};
};

struct PublisherPolicy {
  // False when the key or the value is absent: service packs run without a signature check.
  bool bPinned = false;
  // The pinned certificates, in the order of the entries (at least one when pinned).
  std::vector<CertificateThumbprint> pins;
};

// Reads the policy into `*pPolicy` (the caller's, empty). True when the key or the value is
// absent (bPinned false; one level-2 line says so) or when every entry is a thumbprint (bPinned
// true). False with code 577 and one level-1 line when the value is present but cannot be used:
// another type than REG_MULTI_SZ, no entry, an entry that is not 64 hexadecimal digits, data
// without a terminator, more than 64 KiB, or a key or value that cannot be read. Policy that
// cannot be used never means "not pinned". A null argument gives false (577 when the code
// pointer is given).
bool ReadPublisherPolicy(PublisherPolicy* pPolicy, DWORD* pdwErrorCode);
