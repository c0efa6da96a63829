/*
 * Computes CRC-32 and MD5 through the system instead of the library: ntdll's RtlComputeCrc32
 * looked up at run time, and a CryptoAPI hash object; each failure becomes a test failure.
 */
#include "tests/support/system_checksums.h"

#include <gtest/gtest.h>

#include <wincrypt.h>

namespace torvane::test {

DWORD SystemCrc32(const std::string& bytes) {
  using RtlComputeCrc32Function = DWORD WINAPI(DWORD, const BYTE*, INT);
  auto* crc32 = reinterpret_cast<RtlComputeCrc32Function*>(
      reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"ntdll.dll"), "RtlComputeCrc32")));
  if (crc32 == nullptr) {
    ADD_FAILURE() << "ntdll has no RtlComputeCrc32";
    return 0;
  }
  // The first argument is the CRC to continue from; 0 starts fresh.
  return crc32(0, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<INT>(bytes.size()));
}

std::string SystemMd5(const std::string& bytes) {
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  BYTE digest[16] = {};
  DWORD size = sizeof(digest);
  // The && chain stops at the first failing step and leaves later handles 0, so the cleanup below
  // releases only what was acquired.
  const bool ok = ::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
                  ::CryptCreateHash(provider, CALG_MD5, 0, 0, &hash) &&
                  ::CryptHashData(hash, reinterpret_cast<const BYTE*>(bytes.data()), static_cast<DWORD>(bytes.size()), 0) &&
                  ::CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0);
  if (hash != 0) ::CryptDestroyHash(hash);
  if (provider != 0) ::CryptReleaseContext(provider, 0);
  EXPECT_TRUE(ok) << "MD5 of the system provider";
  std::string text;
  for (BYTE byte : digest) {
    static const char kDigits[] = "0123456789abcdef";
    text += kDigits[byte >> 4];
    text += kDigits[byte & 0xF];
  }
  return text;
}

}  // namespace torvane::test
