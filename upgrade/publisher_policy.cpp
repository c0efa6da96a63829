/*
 * Reads the machine's pinned publisher thumbprints from a REG_MULTI_SZ value under
 * HKEY_LOCAL_MACHINE into a PublisherPolicy. A missing value means nothing is pinned, and the call
 * succeeds with the policy as the caller gave it. Any other read error, a wrong type, a badly
 * terminated or empty list, or an entry that is not exactly 64 hexadecimal digits clears the
 * policy and fails with the unusable-policy code. Entries are parsed in order and appended to
 * pins, and bPinned is set only after all of them have parsed.
 */
#include "upgrade/publisher_policy.h"

#include "base/operation_log.h"
#include "base/registry_value.h"
#include "upgrade/upgrade_errors.h"

#include <memory>
#include <new>

namespace {

using torvane::OperationLog;

constexpr std::size_t kMessageCapacity = 1024;
// One unit beyond what the largest allowed data fills, so the data always has room for a
// terminator.
constexpr DWORD kBufferUnits = PublisherPolicyMaxBytes / sizeof(WCHAR) + 1;  // the data and a terminator
// Two digits for each byte of a SHA-256 digest.
constexpr std::size_t kHexDigits = 2 * Sha256DigestSize;

int HexValue(WCHAR c) {
  if (c >= L'0' && c <= L'9') return c - L'0';
  if (c >= L'a' && c <= L'f') return c - L'a' + 10;
  if (c >= L'A' && c <= L'F') return c - L'A' + 10;
  return -1;
}

// One entry of `cch` units: 64 hexadecimal digits, blanks, tabs and colons ignored.
bool ParseThumbprint(const WCHAR* entry, std::size_t cch, CertificateThumbprint* pThumbprint) {
  std::size_t digits = 0;
  for (std::size_t i = 0; i < cch; ++i) {
    const WCHAR c = entry[i];
    if (c == L' ' || c == L'\t' || c == L':') continue;
    const int value = HexValue(c);
    // Failing on a 65th digit also stops writes past the digest's last byte.
    if (value < 0 || digits == kHexDigits) return false;
    BYTE& byte = pThumbprint->bytes[digits / 2];
    // An even digit sets the high nibble and discards the byte's earlier content, and an odd digit
    // ORs in the low nibble. Example: "aB" gives 0xA0, then 0xAB.
    byte = static_cast<BYTE>(digits % 2 == 0 ? value << 4 : byte | value);
    ++digits;
  }
  return digits == kHexDigits;
}

}  // namespace

bool ReadPublisherPolicy(PublisherPolicy* pPolicy, DWORD* pdwErrorCode) {
  const OperationLog log(L"ReadPublisherPolicy");
  if (pPolicy == nullptr || pdwErrorCode == nullptr) {
    log.error(L"Invalid Parameters.");
    if (pdwErrorCode != nullptr) *pdwErrorCode = PublisherErrorPolicyUnusable;
    return false;
  }
  // Every failure after the argument check ends here, so a failed read never leaves a partly
  // filled pin list.
  const auto unusable = [&] {
    pPolicy->bPinned = false;
    pPolicy->pins.clear();
    *pdwErrorCode = PublisherErrorPolicyUnusable;
    return false;
  };

  const std::unique_ptr<WCHAR[]> buffer(new (std::nothrow) WCHAR[kBufferUnits]);
  if (!buffer) {
    log.error(L"No memory for TrustedPublishers.");
    return unusable();
  }
  DWORD dwType = REG_NONE;
  DWORD cbData = 0;
  const LSTATUS status = torvane::ReadRegistryValue(HKEY_LOCAL_MACHINE, PublisherPolicyKey, KEY_QUERY_VALUE,
                                                    PublisherPolicyValue, buffer.get(), kBufferUnits,
                                                    PublisherPolicyMaxBytes, &dwType, &cbData);
  // A missing value is the unpinned case: success, with the policy untouched.
  if (status == ERROR_FILE_NOT_FOUND) {
    log.info(L"No publisher is pinned: service packs run without a signature check.");
    return true;
  }
  if (status == ERROR_MORE_DATA) {
    log.error(L"TrustedPublishers holds more than 65536 bytes.");
    return unusable();
  }
  if (status != ERROR_SUCCESS) {
    log.errorf<kMessageCapacity>(L"TrustedPublishers cannot be read - errorcode(%d).", static_cast<int>(status));
    return unusable();
  }
  if (dwType != REG_MULTI_SZ) {
    log.errorf<kMessageCapacity>(L"TrustedPublishers is not REG_MULTI_SZ (type %u).", static_cast<unsigned>(dwType));
    return unusable();
  }

  // Entries each end with a NUL; the list may end with one more. Anything else is unterminated:
  // an odd byte, or text after the last NUL.
  const WCHAR* units = buffer.get();
  std::size_t cchData = cbData / sizeof(WCHAR);
  // Example: the data "A\0B\0\0" is 5 units ending in a NUL, and its second-to-last NUL is the
  // list's own terminator, so 4 units holding two entries remain.
  if (cbData % sizeof(WCHAR) != 0 || (cchData != 0 && units[cchData - 1] != L'\0')) {
    log.error(L"TrustedPublishers is not terminated.");
    return unusable();
  }
  if (cchData >= 2 && units[cchData - 2] == L'\0') --cchData;  // the list's own terminator
  // A list made of a single NUL, or of two NULs reduced to one, holds no entry.
  if (cchData == 0 || (cchData == 1 && units[0] == L'\0')) {
    log.error(L"TrustedPublishers holds no entry.");
    return unusable();
  }

  try {
    unsigned entryNumber = 0;
    for (std::size_t start = 0; start < cchData;) {
      std::size_t end = start;
      while (units[end] != L'\0') ++end;  // the last unit is a NUL: the loop stops there
      ++entryNumber;
      CertificateThumbprint thumbprint;
      // An empty entry before the end would end the list for other readers: no entry may hide
      // behind it.
      if (end == start || !ParseThumbprint(units + start, end - start, &thumbprint)) {
        log.errorf<kMessageCapacity>(L"TrustedPublishers entry %u is not 64 hexadecimal digits.", entryNumber);
        return unusable();
      }
      pPolicy->pins.push_back(thumbprint);
      start = end + 1;
    }
  } catch (const std::bad_alloc&) {
    log.error(L"No memory for TrustedPublishers.");
    return unusable();
  }
  // Set last, so it is true only when the pin list is complete.
  pPolicy->bPinned = true;
  log.infof<kMessageCapacity>(L"Pinned publisher certificates: %u.", static_cast<unsigned>(pPolicy->pins.size()));
  return true;
}
