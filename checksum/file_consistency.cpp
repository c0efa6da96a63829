/*
 * Checks a file against a service-pack record in three passes, each opening the file on its own: a
 * C runtime descriptor for the 64-bit length, CalculateCheckSum for the CRC-32, and a Win32 handle
 * for the MD5 digest. The digest is turned into lower-case hexadecimal text before it is compared
 * with the record's text. Each failure goes through one lambda that logs the message and stores
 * the code, so the log line and the code come from the same call.
 */
#include "checksum/file_consistency.h"

#include "checksum/checksum_errors.h"
#include "checksum/crc32.h"
#include "checksum/md5.h"
#include "base/operation_log.h"
#include "base/unique_resource.h"

#include <cstring>
#include <fcntl.h>
#include <io.h>

namespace {

constexpr std::size_t kDigestSize = 16;
constexpr std::size_t kDigestTextCapacity = 2 * kDigestSize + 1;
// The 32 digits and the NUL must fit the record's MD5 field; the build stops if the two capacities
// differ.
static_assert(kDigestTextCapacity == ServicePackMd5TextCapacity);

// 32 lower-case hexadecimal digits, first digest byte first.
void FormatDigest(const BYTE (&digest)[kDigestSize], char (&text)[kDigestTextCapacity]) {
  constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < kDigestSize; ++i) {
    text[2 * i] = kDigits[digest[i] >> 4];
    text[2 * i + 1] = kDigits[digest[i] & 0x0F];
  }
  text[2 * kDigestSize] = '\0';
}

// The descriptor's MD5 text, compared without regard to case. A text that is not terminated
// within its field never matches.
bool Md5TextMatches(const char (&computed)[kDigestTextCapacity], const char* expected) {
  // strnlen stops at the field's capacity, so a field with no NUL reads as length 33 and fails the
  // test for exactly 32 digits.
  const std::size_t expectedLength = strnlen(expected, ServicePackMd5TextCapacity);
  return expectedLength == 2 * kDigestSize && _strnicmp(computed, expected, 2 * kDigestSize) == 0;
}

}  // namespace

bool CheckFileConsistency(LPCWSTR pszFilePath, const ServicePackInfo* pInfo, DWORD* pdwErrorCode) {
  CMd5 CheckSumCalc;
  const torvane::OperationLog log(L"CheckFileConsistency");
  log.info(L"start.");

  // Checked before the helper below exists, because that helper writes through this pointer.
  if (pdwErrorCode == nullptr) {
    log.error(L"NULL error code.");
    return false;
  }
  const auto fail = [&](LPCWSTR message, DWORD code) {
    log.error(message);
    *pdwErrorCode = code;
    return false;
  };
  if (pszFilePath == nullptr || pInfo == nullptr) return fail(L"Invalid Parameters.", ConsistencyErrorInvalidParameters);

  // The whole 64-bit length: a file of 4 GiB and more must not pass for its length modulo 2^32.
  __int64 fileLength = -1;
  {
    // The descriptor lives only in this block, so it is closed before the CRC pass opens the file
    // again.
    const torvane::unique_fd file(_wopen(pszFilePath, _O_BINARY | _O_RDONLY));
    if (!file) return fail(L"open failed.", ConsistencyErrorOpen);
    fileLength = _filelengthi64(file.get());
  }
  // A negative length means _filelengthi64 failed. A file of 4 GiB plus 10 bytes against a record
  // of 10 is rejected here instead of wrapping to 10.
  if (fileLength < 0 || static_cast<unsigned __int64>(fileLength) != pInfo->dwFileLength) {
    return fail(L"File Length mismatch.", ConsistencyErrorLength);
  }

  DWORD crc = 0;
  if (!CalculateCheckSum(pszFilePath, &crc)) return fail(L"CalculateCheckSum failed.", ConsistencyErrorCrcFailed);
  if (crc != pInfo->dwCrc32) return fail(L"CRC32 checksum MISMATCH.", ConsistencyErrorCrcMismatch);

  BYTE digest[kDigestSize] = {};
  int digested = 0;
  {
    const torvane::unique_hfile file(::CreateFileW(pszFilePath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                                   FILE_ATTRIBUTE_NORMAL, nullptr));
    // The block closes the handle as soon as the digest is taken, before the text comparison.
    if (!file) return fail(L"CreateFile failed.", ConsistencyErrorMd5Failed);
    digested = CheckSumCalc.CalculateMD5(file.get(), digest);
  }
  if (digested == 0) return fail(L"CheckSumCalc.CalculateMD5 failed.", ConsistencyErrorMd5Failed);

  char digestText[kDigestTextCapacity] = {};
  FormatDigest(digest, digestText);
  if (!Md5TextMatches(digestText, pInfo->szMd5)) return fail(L"MD5 checksum MISMATCH.", ConsistencyErrorMd5Mismatch);

  log.info(L"end.");
  return true;
}
