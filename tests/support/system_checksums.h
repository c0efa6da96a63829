// Checksums as the system computes them (ntdll's CRC-32, the CryptoAPI provider's MD5): the
// expectations for descriptors and for what the library's own checksum code answers, from code
// that shares nothing with it.
#pragma once

#include "base/win.h"

#include <string>

namespace torvane::test {

DWORD SystemCrc32(const std::string& bytes);
// The MD5 digest as 32 lower-case hexadecimal digits.
std::string SystemMd5(const std::string& bytes);

}  // namespace torvane::test
