/*
 * Writes the four keys of the descriptor's "setup64" section for a service-pack file. It first
 * checks that the path names a file below 4 GiB. It then takes the name after the last separator,
 * computes the CRC-32 and MD5, resolves the descriptor to a full path and writes the keys in a
 * fixed order.
 */
#include "tools/publish.h"

#include "checksum/crc32.h"
#include "checksum/md5.h"
#include "base/bounded_string.h"

#include <cwchar>

namespace {

constexpr const WCHAR* kSection = L"setup64";
constexpr DWORD kPathCapacity = 1024;

bool WriteKey(LPCWSTR key, LPCWSTR value, LPCWSTR descriptor, std::string& error) {
  if (::WritePrivateProfileStringW(kSection, key, value, descriptor)) return true;
  error = "cannot write the descriptor (error " + std::to_string(::GetLastError()) + ")";
  return false;
}

}  // namespace

bool PublishServicePack(LPCWSTR pszFilePath, LPCWSTR pszDescriptorPath, std::string& error) {
  WIN32_FILE_ATTRIBUTE_DATA attributes{};
  if (!::GetFileAttributesExW(pszFilePath, GetFileExInfoStandard, &attributes) ||
      (attributes.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
    error = "the service-pack file cannot be read";
    return false;
  }
  // The descriptor holds the length in 32 bits.
  if (attributes.nFileSizeHigh != 0) {
    error = "the service-pack file is 4 GiB or larger";
    return false;
  }

  const WCHAR* name = pszFilePath;
  for (const WCHAR* p = pszFilePath; *p != L'\0'; ++p) {
    // The name is whatever follows the last backslash, slash or colon: "C:\drop\sp.exe" gives
    // "sp.exe", and so does "D:sp.exe".
    if (*p == L'\\' || *p == L'/' || *p == L':') name = p + 1;
  }

  DWORD crc = 0;
  BYTE digest[16] = {};
  if (!CalculateCheckSum(pszFilePath, &crc) || !GetFileMD5W(pszFilePath, digest)) {
    error = "the checksums of the service-pack file cannot be computed";
    return false;
  }

  // A relative name would send the profile functions to the Windows folder.
  WCHAR szDescriptor[kPathCapacity] = {};
  const DWORD cchDescriptor = ::GetFullPathNameW(pszDescriptorPath, kPathCapacity, szDescriptor, nullptr);
  // GetFullPathNameW returns the needed size, terminator included, when the buffer is too small,
  // so a result of kPathCapacity or more means the path did not fit.
  if (cchDescriptor == 0 || cchDescriptor >= kPathCapacity) {
    error = "the descriptor path is not usable";
    return false;
  }

  WCHAR szLength[16] = {};
  WCHAR szCrc[16] = {};
  WCHAR szMd5[40] = {};
  // A length of 4660 bytes is written as "00001234": zero-padded, upper-case hexadecimal.
  StringCchPrintfW(szLength, 16, L"%08X", static_cast<unsigned>(attributes.nFileSizeLow));
  StringCchPrintfW(szCrc, 16, L"%08X", static_cast<unsigned>(crc));
  // Each of the 16 digest bytes adds two lower-case digits, 32 in all, which fit szMd5's 40
  // characters with the terminator.
  for (int i = 0; i < 16; ++i) {
    WCHAR pair[3] = {};
    StringCchPrintfW(pair, 3, L"%02x", static_cast<unsigned>(digest[i]));
    StringCchCatW(szMd5, 40, pair);
  }
  // && stops at the first failed write, so the keys before it stay written and error describes the
  // failed one.
  return WriteKey(L"file", name, szDescriptor, error) && WriteKey(L"filelength", szLength, szDescriptor, error) &&
         WriteKey(L"checksum1", szCrc, szDescriptor, error) && WriteKey(L"checksum2", szMd5, szDescriptor, error);
}
