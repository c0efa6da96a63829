// The description of one service-pack file, read from the descriptor "torva.ini" and checked
// against the downloaded file. The caller owns the record and zeroes it before use.
#pragma once

#include "base/win.h"

#include <cstddef>

inline constexpr std::size_t ServicePackFileNameCapacity = MAX_PATH;  // units, terminator included
inline constexpr std::size_t ServicePackMd5TextCapacity = 33;         // bytes, terminator included

struct ServicePackInfo {
  WCHAR szFileName[ServicePackFileNameCapacity];  // plain file name, no folder; always terminated
  DWORD dwFileLength;                             // length in bytes
  DWORD dwCrc32;                                  // CRC-32 of the whole file
  char szMd5[ServicePackMd5TextCapacity];         // MD5 digest as 32 hexadecimal digits, ANSI
};
