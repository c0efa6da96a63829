// CRC-32 of the ISO-HDLC kind (the CRC-32 of IEEE 802.3): reflected polynomial 0xEDB88320,
// register seeded with 0xFFFFFFFF, bytes fed least significant bit first, final complement.
// The CRC of the nine ASCII digits 1 to 9 is 0xCBF43926.
#pragma once

#include "base/win.h"

// Table-driven calculator, one byte per step. The table is filled at construction and only read
// afterwards, so one object may serve several threads at once. Members return 1 on success and
// 0 on failure; a result out-parameter is written only on success.
class CCrc32 {
 public:
  CCrc32();

  // Fills the 256 table entries (entry i is i shifted through eight steps of the polynomial).
  void BuildTable();

  // Folds `nLength` bytes of `pbData` into the caller's running register `*pdwCrc`, without
  // seeding or complementing: seed with 0xFFFFFFFF before the first piece and complement after
  // the last. A zero or negative length leaves the register as it is and returns 1. Returns 0,
  // touching nothing, when a pointer is null.
  int UpdateCRC(const BYTE* pbData, int nLength, DWORD* pdwCrc) const;

  // `*pdwCrc` receives the register after `nLength` bytes from the seed, NOT complemented (the
  // bitwise complement of the CRC-32 of the bytes; 0xFFFFFFFF for no bytes). 0 on a null pointer.
  int CalculateBufferCRC(const BYTE* pbData, int nLength, DWORD* pdwCrc) const;

  // `*pdwCrc` receives the CRC-32 of the characters before the terminating NUL, each taken as an
  // unsigned byte. 0 on a null pointer.
  int CalculateStringCRC(const char* pszString, DWORD* pdwCrc) const;

  // `*pdwCrc` receives the CRC-32 of the file's bytes, read with the C runtime's descriptor I/O.
  // Returns 0 and leaves `*pdwCrc` as it was when a pointer is null, the file cannot be opened
  // or a read fails part-way.
  int CalculateFileCRC(const char* pszFileName, DWORD* pdwCrc) const;

  // As CalculateFileCRC, reading with the C runtime's buffered stream I/O.
  int CalculateStreamCRC(const char* pszFileName, DWORD* pdwCrc) const;

 private:
  DWORD m_table[256];
};

// `*pdwCheckSum` receives the CRC-32 of the file `pszFileName`. Returns false and leaves
// `*pdwCheckSum` as it was when a pointer is null, the file does not exist or cannot be opened,
// or a read fails part-way.
bool CalculateCheckSum(const WCHAR* pszFileName, DWORD* pdwCheckSum);
