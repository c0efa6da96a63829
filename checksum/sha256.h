// SHA-256 (FIPS 180-4) of a buffer in memory. Ours because the product's floor cannot count on
// it: CryptoAPI gives SHA-256 only through the AES provider, which Windows XP x64 and Server 2003
// x64 do not have in every installation. It hashes certificates (a few KiB), not files.
#pragma once

#include "base/win.h"

#include <cstddef>

// Bytes of a SHA-256 digest.
inline constexpr std::size_t Sha256DigestSize = 32;

// Writes the SHA-256 of the `cbData` bytes at `pbData` into `digest`. No bytes (`cbData` 0, any
// `pbData`) give the digest of the empty message.
void CalculateSha256(const BYTE* pbData, std::size_t cbData, BYTE (&digest)[Sha256DigestSize]);
