/*
 * Computes MD5 digests in two ways: a portable implementation (Init, Update and Final over a
 * 64-byte buffer, with Transform on each full block) and a CryptoAPI path that hands the bytes to
 * the system's MD5 hash. The file and handle entry points feed 1024-byte stack blocks through
 * DigestStream. DigestStream calls Init, Update and Final through the IMd5 interface, so each
 * context must see Init, any number of Updates, then one Final. The Verify functions compare a
 * fresh digest with an expected one. GetFileMD5 and GetFileMD5W try the CryptoAPI path first and
 * fall back to the portable one.
 */
#include "checksum/md5.h"

#include "base/unique_resource.h"

#include <wincrypt.h>

#include <bit>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <memory>
#include <new>
#include <share.h>

namespace {

// Files are read in blocks of this size into a buffer on the stack.
constexpr DWORD kBlockSize = 1024;
constexpr DWORD kDigestSize = 16;

// One byte 0x80 followed by zeros: the padding that Final feeds before the bit count.
constexpr BYTE kPadding[64] = {0x80};

// CryptoAPI handles use 0 for none, so unique_resource releases providers and hashes on every
// early return below.
struct CryptProviderTraits {
  using type = HCRYPTPROV;
  static type invalid() noexcept { return 0; }
  static void close(type provider) noexcept { ::CryptReleaseContext(provider, 0); }
};
struct CryptHashTraits {
  using type = HCRYPTHASH;
  static type invalid() noexcept { return 0; }
  static void close(type hash) noexcept { ::CryptDestroyHash(hash); }
};
using unique_crypt_provider = torvane::unique_resource<CryptProviderTraits>;
using unique_crypt_hash = torvane::unique_resource<CryptHashTraits>;

// Words from bytes, least significant byte first, whatever the processor's byte order.
inline void Decode(const BYTE* bytes, DWORD* words, unsigned count) {
  for (unsigned index = 0; index < count; ++index, bytes += 4) {
    words[index] = static_cast<DWORD>(bytes[0]) | static_cast<DWORD>(bytes[1]) << 8 |
                   static_cast<DWORD>(bytes[2]) << 16 | static_cast<DWORD>(bytes[3]) << 24;
  }
}

// Inverse of Decode: each word becomes four bytes, least significant first; 0x67452301 becomes 01
// 23 45 67.
inline void Encode(const DWORD* words, BYTE* bytes, unsigned count) {
  for (unsigned index = 0; index < count; ++index, bytes += 4) {
    bytes[0] = static_cast<BYTE>(words[index]);
    bytes[1] = static_cast<BYTE>(words[index] >> 8);
    bytes[2] = static_cast<BYTE>(words[index] >> 16);
    bytes[3] = static_cast<BYTE>(words[index] >> 24);
  }
}

// The four auxiliary functions of the standard, in forms with fewer operations that give the
// same values.
inline DWORD F(DWORD x, DWORD y, DWORD z) { return z ^ (x & (y ^ z)); }
inline DWORD G(DWORD x, DWORD y, DWORD z) { return y ^ (z & (x ^ y)); }
inline DWORD H(DWORD x, DWORD y, DWORD z) { return x ^ y ^ z; }
inline DWORD I(DWORD x, DWORD y, DWORD z) { return y ^ (x | ~z); }

// One MD5 operation. The auxiliary function of b, c and d, the message word and the constant are
// added to `a`, the sum is rotated left by `shift`, then `b` is added. Callers rotate the roles of
// the four registers, so each step changes only one of them.
template <DWORD (*Function)(DWORD, DWORD, DWORD)>
inline void Step(DWORD& a, DWORD b, DWORD c, DWORD d, DWORD word, DWORD constant, int shift) {
  a = b + std::rotl(a + Function(b, c, d) + word + constant, shift);
}

// Digest of everything that `read` delivers, through the virtual operations of `md5`.
// `read(block, size)` returns the count read, 0 at the end and a negative value on a read error.
template <typename Read>
int DigestStream(IMd5& md5, Read read, BYTE* digest) {
  // Zeroed so the buffer and digest hold no stale stack bytes, since Init sets only the counts and
  // the state.
  MD5Context context;
  std::memset(&context, 0, sizeof(context));
  if (!md5.Init(&context)) return 0;
  BYTE block[kBlockSize];
  for (;;) {
    // A short positive count is folded in like a full block. Only 0 ends the loop, so a source
    // that delivers fewer bytes per call still gives the digest of the whole stream.
    const int count = read(block, kBlockSize);
    if (count == 0) break;
    if (count < 0) return 0;
    if (!md5.Update(&context, block, static_cast<DWORD>(count))) return 0;
  }
  if (!md5.Final(&context)) return 0;
  std::memcpy(digest, context.digest, kDigestSize);
  return 1;
}

// The descriptor stays owned by the caller, who closes it.
int DigestDescriptor(IMd5& md5, int descriptor, BYTE* digest) {
  return DigestStream(
      md5, [descriptor](BYTE* block, DWORD size) { return ::_read(descriptor, block, size); }, digest);
}

// Sets `*match` from a comparison of the 16 bytes in order.
int Compare(const BYTE* computed, const BYTE* expected, int* match) {
  // Returns 1 once it runs; the answer is in *match, 0 at the first differing byte, 1 when all 16
  // are equal.
  for (DWORD index = 0; index < kDigestSize; ++index) {
    if (computed[index] != expected[index]) {
      *match = 0;
      return 1;
    }
  }
  *match = 1;
  return 1;
}

}  // namespace

int CMd5::Init(MD5Context* pContext) {
  if (pContext == nullptr) return 0;
  // count is the message length in bits, restarted at zero, and state gets the standard's initial
  // values. The buffer is not cleared, because count tells how many of its bytes are in use.
  pContext->count[0] = 0;
  pContext->count[1] = 0;
  pContext->state[0] = 0x67452301u;
  pContext->state[1] = 0xEFCDAB89u;
  pContext->state[2] = 0x98BADCFEu;
  pContext->state[3] = 0x10325476u;
  return 1;
}

int CMd5::Update(MD5Context* pContext, const BYTE* pbData, DWORD dwLength) {
  if (pContext == nullptr || pbData == nullptr) return 0;
  // The number of bytes already waiting in the buffer: count[0] holds bits, so >> 3 gives bytes
  // and & 63 the place in the current block. After 100 bytes, count[0] is 800 and index is 36.
  DWORD index = (pContext->count[0] >> 3) & 63u;
  // count[1]:count[0] forms a 64-bit bit count. The low part gains dwLength << 3, a carry is
  // detected by the wrap-around, and the high part gets the three bits the shift drops (dwLength
  // >> 29).
  const DWORD bits = dwLength << 3;
  if (pContext->count[0] + bits < pContext->count[0]) ++pContext->count[1];
  pContext->count[0] += bits;
  pContext->count[1] += dwLength >> 29;

  BYTE* const buffer = pContext->buffer;
  DWORD words[16];
  // Each pass either leaves a partial block in the buffer and stops, or completes 64 bytes and
  // transforms them. With index 36 and 100 new bytes, 28 bytes finish the first block, 64 more
  // make a second, and 8 stay buffered.
  while (dwLength > 0) {
    // Fill the block byte by byte up to its end or the end of the input.
    const DWORD take = dwLength < 64 - index ? dwLength : 64 - index;
    for (DWORD offset = 0; offset < take; ++offset) buffer[index + offset] = pbData[offset];
    index += take;
    pbData += take;
    dwLength -= take;
    if (index < 64) break;
    Decode(buffer, words, 16);
    if (!Transform(words, pContext->state)) return 0;
    index = 0;
  }
  return 1;
}

int CMd5::Final(MD5Context* pContext) {
  if (pContext == nullptr) return 0;
  DWORD words[16];
  // The bit count before padding closes the last block.
  words[14] = pContext->count[0];
  // Taken now because the Update of the padding adds its own length to count.
  words[15] = pContext->count[1];
  const DWORD index = (pContext->count[0] >> 3) & 63u;
  // Padding brings the buffered bytes to 56, so the eight bytes of the bit count end a block. With
  // 20 buffered, 36 follow. With 60 buffered, 60 follow: four close the current block, which
  // Update transforms, and 56 open the next. padLength is never above 64, the size of kPadding.
  const DWORD padLength = index < 56 ? 56 - index : 120 - index;
  if (!Update(pContext, kPadding, padLength)) return 0;
  // Exactly 56 bytes are buffered now, so only 14 words are decoded; words 14 and 15 already hold
  // the bit count.
  Decode(pContext->buffer, words, 14);
  if (!Transform(words, pContext->state)) return 0;
  // The digest is the four state words written least significant byte first, state[0] first.
  Encode(pContext->state, pContext->digest, 4);
  return 1;
}

// Four rounds of sixteen steps over the block's words. Each round has its own auxiliary function,
// word order, constants and shift amounts. The result is added to the incoming state instead of
// replacing it.
int CMd5::Transform(const DWORD* pdwBlock, DWORD* pdwState) {
  if (pdwBlock == nullptr || pdwState == nullptr) return 0;
  const DWORD* const x = pdwBlock;
  DWORD a = pdwState[0];
  DWORD b = pdwState[1];
  DWORD c = pdwState[2];
  DWORD d = pdwState[3];

  Step<F>(a, b, c, d, x[0], 0xD76AA478u, 7);
  Step<F>(d, a, b, c, x[1], 0xE8C7B756u, 12);
  Step<F>(c, d, a, b, x[2], 0x242070DBu, 17);
  Step<F>(b, c, d, a, x[3], 0xC1BDCEEEu, 22);
  Step<F>(a, b, c, d, x[4], 0xF57C0FAFu, 7);
  Step<F>(d, a, b, c, x[5], 0x4787C62Au, 12);
  Step<F>(c, d, a, b, x[6], 0xA8304613u, 17);
  Step<F>(b, c, d, a, x[7], 0xFD469501u, 22);
  Step<F>(a, b, c, d, x[8], 0x698098D8u, 7);
  Step<F>(d, a, b, c, x[9], 0x8B44F7AFu, 12);
  Step<F>(c, d, a, b, x[10], 0xFFFF5BB1u, 17);
  Step<F>(b, c, d, a, x[11], 0x895CD7BEu, 22);
  Step<F>(a, b, c, d, x[12], 0x6B901122u, 7);
  Step<F>(d, a, b, c, x[13], 0xFD987193u, 12);
  Step<F>(c, d, a, b, x[14], 0xA679438Eu, 17);
  Step<F>(b, c, d, a, x[15], 0x49B40821u, 22);

  Step<G>(a, b, c, d, x[1], 0xF61E2562u, 5);
  Step<G>(d, a, b, c, x[6], 0xC040B340u, 9);
  Step<G>(c, d, a, b, x[11], 0x265E5A51u, 14);
  Step<G>(b, c, d, a, x[0], 0xE9B6C7AAu, 20);
  Step<G>(a, b, c, d, x[5], 0xD62F105Du, 5);
  Step<G>(d, a, b, c, x[10], 0x02441453u, 9);
  Step<G>(c, d, a, b, x[15], 0xD8A1E681u, 14);
  Step<G>(b, c, d, a, x[4], 0xE7D3FBC8u, 20);
  Step<G>(a, b, c, d, x[9], 0x21E1CDE6u, 5);
  Step<G>(d, a, b, c, x[14], 0xC33707D6u, 9);
  Step<G>(c, d, a, b, x[3], 0xF4D50D87u, 14);
  Step<G>(b, c, d, a, x[8], 0x455A14EDu, 20);
  Step<G>(a, b, c, d, x[13], 0xA9E3E905u, 5);
  Step<G>(d, a, b, c, x[2], 0xFCEFA3F8u, 9);
  Step<G>(c, d, a, b, x[7], 0x676F02D9u, 14);
  Step<G>(b, c, d, a, x[12], 0x8D2A4C8Au, 20);

  Step<H>(a, b, c, d, x[5], 0xFFFA3942u, 4);
  Step<H>(d, a, b, c, x[8], 0x8771F681u, 11);
  Step<H>(c, d, a, b, x[11], 0x6D9D6122u, 16);
  Step<H>(b, c, d, a, x[14], 0xFDE5380Cu, 23);
  Step<H>(a, b, c, d, x[1], 0xA4BEEA44u, 4);
  Step<H>(d, a, b, c, x[4], 0x4BDECFA9u, 11);
  Step<H>(c, d, a, b, x[7], 0xF6BB4B60u, 16);
  Step<H>(b, c, d, a, x[10], 0xBEBFBC70u, 23);
  Step<H>(a, b, c, d, x[13], 0x289B7EC6u, 4);
  Step<H>(d, a, b, c, x[0], 0xEAA127FAu, 11);
  Step<H>(c, d, a, b, x[3], 0xD4EF3085u, 16);
  Step<H>(b, c, d, a, x[6], 0x04881D05u, 23);
  Step<H>(a, b, c, d, x[9], 0xD9D4D039u, 4);
  Step<H>(d, a, b, c, x[12], 0xE6DB99E5u, 11);
  Step<H>(c, d, a, b, x[15], 0x1FA27CF8u, 16);
  Step<H>(b, c, d, a, x[2], 0xC4AC5665u, 23);

  Step<I>(a, b, c, d, x[0], 0xF4292244u, 6);
  Step<I>(d, a, b, c, x[7], 0x432AFF97u, 10);
  Step<I>(c, d, a, b, x[14], 0xAB9423A7u, 15);
  Step<I>(b, c, d, a, x[5], 0xFC93A039u, 21);
  Step<I>(a, b, c, d, x[12], 0x655B59C3u, 6);
  Step<I>(d, a, b, c, x[3], 0x8F0CCC92u, 10);
  Step<I>(c, d, a, b, x[10], 0xFFEFF47Du, 15);
  Step<I>(b, c, d, a, x[1], 0x85845DD1u, 21);
  Step<I>(a, b, c, d, x[8], 0x6FA87E4Fu, 6);
  Step<I>(d, a, b, c, x[15], 0xFE2CE6E0u, 10);
  Step<I>(c, d, a, b, x[6], 0xA3014314u, 15);
  Step<I>(b, c, d, a, x[13], 0x4E0811A1u, 21);
  Step<I>(a, b, c, d, x[4], 0xF7537E82u, 6);
  Step<I>(d, a, b, c, x[11], 0xBD3AF235u, 10);
  Step<I>(c, d, a, b, x[2], 0x2AD7D2BBu, 15);
  Step<I>(b, c, d, a, x[9], 0xEB86D391u, 21);

  pdwState[0] += a;
  pdwState[1] += b;
  pdwState[2] += c;
  pdwState[3] += d;
  return 1;
}

// A zero length is accepted and gives the digest of empty input, since Update's loop does not run.
int CMd5::CalculateBufferMD5(const BYTE* pbData, DWORD dwLength, BYTE* pbDigest) {
  if (pbData == nullptr || pbDigest == nullptr) return 0;
  MD5Context context;
  std::memset(&context, 0, sizeof(context));
  if (!Init(&context) || !Update(&context, pbData, dwLength) || !Final(&context)) return 0;
  std::memcpy(pbDigest, context.digest, kDigestSize);
  return 1;
}

int CMd5::CalculateFileMD5(const char* pszFileName, BYTE* pbDigest) {
  if (pszFileName == nullptr || pbDigest == nullptr) return 0;
  // _SH_DENYNO lets others read and write the file while it is hashed.
  const torvane::unique_fd file(::_sopen(pszFileName, _O_BINARY | _O_RDONLY, _SH_DENYNO));
  if (!file) return 0;
  return DigestDescriptor(*this, file.get(), pbDigest);
}

int CMd5::CalculateFileMD5W(const WCHAR* pszFileName, BYTE* pbDigest) {
  if (pszFileName == nullptr || pbDigest == nullptr) return 0;
  const torvane::unique_fd file(::_wsopen(pszFileName, _O_BINARY | _O_RDONLY, _SH_DENYNO));
  if (!file) return 0;
  return DigestDescriptor(*this, file.get(), pbDigest);
}

int CMd5::CalculateMD5(HANDLE hFile, BYTE* pbDigest) {
  // Only INVALID_HANDLE_VALUE is refused. The caller keeps the handle, which is read from its
  // current position, and a failed ReadFile maps to -1 so DigestStream returns 0.
  if (hFile == INVALID_HANDLE_VALUE || pbDigest == nullptr) return 0;
  return DigestStream(
      *this,
      [hFile](BYTE* block, DWORD size) {
        DWORD count = 0;
        return ::ReadFile(hFile, block, size, &count, nullptr) ? static_cast<int>(count) : -1;
      },
      pbDigest);
}

// Returns 0 only when the digest cannot be computed; a mismatch still returns 1 with *pnMatch set
// to 0.
int CMd5::VerifyFileMD5(const char* pszFileName, const BYTE* pbExpected, int* pnMatch) {
  if (pszFileName == nullptr || pbExpected == nullptr || pnMatch == nullptr) return 0;
  BYTE computed[kDigestSize];
  if (!CalculateFileMD5(pszFileName, computed)) return 0;
  return Compare(computed, pbExpected, pnMatch);
}

int CMd5::VerifyBufferMD5(const BYTE* pbData, DWORD dwLength, const BYTE* pbExpected, int* pnMatch) {
  if (pbData == nullptr || pbExpected == nullptr || pnMatch == nullptr) return 0;
  BYTE computed[kDigestSize];
  if (!CalculateBufferMD5(pbData, dwLength, computed)) return 0;
  return Compare(computed, pbExpected, pnMatch);
}

int CMd5::CryptCalculateFileMD5W(const WCHAR* pszFileName, BYTE* pbDigest) {
  if (pszFileName == nullptr || pbDigest == nullptr) return 0;
  // The owners are declared in the order of acquisition, so they release the file first, then
  // the hash, then the provider.
  HCRYPTPROV rawProvider = 0;
  // CRYPT_VERIFYCONTEXT requests a provider without a key container, which is enough for hashing.
  if (!::CryptAcquireContextW(&rawProvider, nullptr, nullptr, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) ||
      rawProvider == 0) {
    return 0;
  }
  const unique_crypt_provider provider(rawProvider);
  HCRYPTHASH rawHash = 0;
  if (!::CryptCreateHash(provider.get(), CALG_MD5, 0, 0, &rawHash) || rawHash == 0) return 0;
  const unique_crypt_hash hash(rawHash);
  torvane::unique_hfile file(::CreateFileW(pszFileName, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                           FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return 0;
  BYTE block[kBlockSize];
  for (;;) {
    DWORD count = 0;
    // Every failure returns before pbDigest is written, so it keeps its old contents.
    if (!::ReadFile(file.get(), block, kBlockSize, &count, nullptr)) return 0;
    if (count == 0) break;
    if (!::CryptHashData(hash.get(), block, count, 0)) return 0;
  }
  // The file is closed as soon as all its bytes are hashed, before the hash value is fetched.
  file.reset();
  BYTE value[kDigestSize];
  DWORD valueLength = kDigestSize;
  // A hash value of any length other than 16 bytes counts as failure.
  if (!::CryptGetHashParam(hash.get(), HP_HASHVAL, value, &valueLength, 0) || valueLength != kDigestSize) return 0;
  std::memcpy(pbDigest, value, kDigestSize);
  return 1;
}

int CMd5::CryptCalculateFileMD5(const char* pszFileName, BYTE* pbDigest) {
  if (pszFileName == nullptr || pbDigest == nullptr) return 0;
  // With -1 the source is read up to its NUL, and the count includes the terminator, so the second
  // call produces a terminated wide path.
  const int length = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, pszFileName, -1, nullptr, 0);
  if (length <= 0) return 0;
  // The nothrow allocation makes an out-of-memory case return 0 instead of throwing.
  const std::unique_ptr<WCHAR[]> widePath(new (std::nothrow) WCHAR[static_cast<std::size_t>(length)]);
  if (!widePath) return 0;
  if (::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, pszFileName, -1, widePath.get(), length) == 0) return 0;
  return CryptCalculateFileMD5W(widePath.get(), pbDigest);
}

bool GetFileMD5(const char* pszFileName, BYTE* pbDigest) {
  CMd5 md5;
  // Any result other than 1, including a file that does not open, falls back to the portable code;
  // the qualified name selects CMd5's own CalculateFileMD5.
  if (md5.CryptCalculateFileMD5(pszFileName, pbDigest) == 1) return true;
  return md5.CMd5::CalculateFileMD5(pszFileName, pbDigest) != 0;
}

bool GetFileMD5W(const WCHAR* pszFileName, BYTE* pbDigest) {
  CMd5 md5;
  if (md5.CryptCalculateFileMD5W(pszFileName, pbDigest) == 1) return true;
  return md5.CalculateFileMD5W(pszFileName, pbDigest) != 0;
}
