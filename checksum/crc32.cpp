#include "checksum/crc32.h"

#include "base/unique_resource.h"

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <share.h>
#include <sys/stat.h>

namespace {

constexpr DWORD kPolynomial = 0xEDB88320u;
constexpr DWORD kSeed = 0xFFFFFFFFu;
// Files are read in blocks of this size into a buffer on the stack.
constexpr unsigned kBlockSize = 1024;

// The byte step: register = (register >> 8) ^ table[(register ^ byte) & 0xFF]. The table is
// linear (entry a ^ b = entry a ^ entry b), so the entry of (register ^ byte) is the entry of the
// register's low byte XOR the entry of the data byte. The data byte's entry does not depend on
// the register, so it is looked up alongside, and each step waits only for one table load.
inline DWORD Step(const DWORD* table, DWORD crc, BYTE byte) {
  const DWORD folded = (crc >> 8) ^ table[byte];
  return folded ^ table[crc & 0xFFu];
}

// The byte step over `length` bytes (none when it is zero or negative), with the register in a
// local for the whole loop.
inline DWORD Fold(const DWORD* table, DWORD crc, const BYTE* data, int length) {
  if (length <= 0) return crc;
  for (const BYTE* const end = data + length; data != end; ++data) crc = Step(table, crc, *data);
  return crc;
}

}  // namespace

CCrc32::CCrc32() { BuildTable(); }

void CCrc32::BuildTable() {
  for (DWORD index = 0; index < 256; ++index) {
    DWORD value = index;
    for (int bit = 0; bit < 8; ++bit) value = (value & 1u) ? (value >> 1) ^ kPolynomial : value >> 1;
    m_table[index] = value;
  }
}

int CCrc32::UpdateCRC(const BYTE* pbData, int nLength, DWORD* pdwCrc) const {
  if (pbData == nullptr || pdwCrc == nullptr) return 0;
  *pdwCrc = Fold(m_table, *pdwCrc, pbData, nLength);
  return 1;
}

int CCrc32::CalculateBufferCRC(const BYTE* pbData, int nLength, DWORD* pdwCrc) const {
  if (pbData == nullptr || pdwCrc == nullptr) return 0;
  *pdwCrc = Fold(m_table, kSeed, pbData, nLength);
  return 1;
}

int CCrc32::CalculateStringCRC(const char* pszString, DWORD* pdwCrc) const {
  if (pszString == nullptr || pdwCrc == nullptr) return 0;
  DWORD crc = kSeed;
  // Characters index the table as unsigned bytes, whatever the signedness of char.
  for (const unsigned char* next = reinterpret_cast<const unsigned char*>(pszString); *next != 0; ++next) {
    crc = Step(m_table, crc, *next);
  }
  *pdwCrc = ~crc;
  return 1;
}

int CCrc32::CalculateFileCRC(const char* pszFileName, DWORD* pdwCrc) const {
  if (pszFileName == nullptr || pdwCrc == nullptr) return 0;
  const torvane::unique_fd file(::_sopen(pszFileName, _O_BINARY | _O_RDONLY, _SH_DENYNO));
  if (!file) return 0;
  BYTE block[kBlockSize];
  DWORD crc = kSeed;
  for (;;) {
    const int count = ::_read(file.get(), block, kBlockSize);
    if (count == 0) break;
    // A failed read must not pass for the CRC of the whole file.
    if (count < 0) return 0;
    crc = Fold(m_table, crc, block, count);
  }
  *pdwCrc = ~crc;
  return 1;
}

int CCrc32::CalculateStreamCRC(const char* pszFileName, DWORD* pdwCrc) const {
  if (pszFileName == nullptr || pdwCrc == nullptr) return 0;
  const torvane::unique_stream stream(std::fopen(pszFileName, "rb"));
  if (!stream) return 0;
  BYTE block[kBlockSize];
  DWORD crc = kSeed;
  for (;;) {
    const std::size_t count = std::fread(block, 1, kBlockSize, stream.get());
    if (count != 0) crc = Fold(m_table, crc, block, static_cast<int>(count));
    if (count < kBlockSize) break;
  }
  // A short count is either the end of the file or a read error; only the first is a result.
  if (std::ferror(stream.get())) return 0;
  *pdwCrc = ~crc;
  return 1;
}

bool CalculateCheckSum(const WCHAR* pszFileName, DWORD* pdwCheckSum) {
  if (pszFileName == nullptr || pdwCheckSum == nullptr) return false;
  if (::_waccess(pszFileName, 0) != 0) return false;
  const torvane::unique_fd file(::_wopen(pszFileName, _O_BINARY | _O_RDONLY, _S_IREAD | _S_IWRITE));
  if (!file) return false;
  DWORD crc = kSeed;
  const CCrc32 calculator;
  BYTE block[kBlockSize];
  std::memset(block, 0, sizeof(block));
  for (;;) {
    const int count = ::_read(file.get(), block, kBlockSize);
    if (count == 0) break;
    // A failed read must not pass for the CRC of the whole file.
    if (count < 0) return false;
    calculator.UpdateCRC(block, count, &crc);
  }
  *pdwCheckSum = ~crc;
  return true;
}
