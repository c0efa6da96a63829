// SHA-256 of buffers: the published FIPS 180-4 messages and the padding boundaries (digests
// written down from sha256sum), random messages against the system's AES provider, and a
// message that ends right before a page without access, so that a read one byte too far faults.
#include "checksum/sha256.h"

#include <gtest/gtest.h>

#include <wincrypt.h>

#include <random>
#include <string>

namespace {

// Emits each byte as two lowercase hex digits, high nibble first (byte 0xAB gives "ab"), so a
// 32-byte digest becomes the 64-character form that kKnown lists; size 0 gives an empty string.
std::string Hex(const BYTE* bytes, std::size_t size) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  for (std::size_t i = 0; i < size; ++i) {
    text += kDigits[bytes[i] >> 4];
    text += kDigits[bytes[i] & 0x0F];
  }
  return text;
}

// The length comes from size(), not from a terminator, so messages with zero bytes inside are
// hashed whole.
std::string Sha256Hex(const std::string& message) {
  BYTE digest[Sha256DigestSize] = {};
  CalculateSha256(reinterpret_cast<const BYTE*>(message.data()), message.size(), digest);
  return Hex(digest, sizeof(digest));
}

// name becomes the test-name suffix through the lambda at instantiation, so each must be unique
// and made only of letters, digits and underscores, as gtest requires.
struct KnownDigest {
  const char* name;
  std::string message;
  const char* digest;
};

// The lengths sit around the padding limits: a 0x80 byte and an 8-byte length must follow the
// message, so 55 + 1 + 8 = 64 still fits one block, 56 + 1 + 8 = 65 needs two, and 119 and 120
// mark the same step from two blocks to three.
const KnownDigest kKnown[] = {
    {"Empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
    {"Abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
    {"TwoBlocks448", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
     "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
    {"Message896",
     "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrsmnopqrstnopqrstu",
     "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
    {"A55", std::string(55, 'a'), "9f4390f8d30c2dd92ec9f095b65e2b9ae9b0a925a5258e241c9f1e910f734318"},
    {"A56", std::string(56, 'a'), "b35439a4ac6f0948b6d6f9e3c6af0f5f590ce20f1bde7090ef7970686ec6738a"},
    {"A63", std::string(63, 'a'), "7d3e74a05d7db15bce4ad9ec0658ea98e3f06eeecf16b4c6fff2da457ddc2f34"},
    {"A64", std::string(64, 'a'), "ffe054fe7ae0cb6dc65c3af9b61d5209f439851db43d0ba5997337df154668eb"},
    {"A65", std::string(65, 'a'), "635361c48bb9eab14198e76ea8ab7f1a41685d6ad62aa9146d301d4f17eb0ae0"},
    {"A119", std::string(119, 'a'), "31eba51c313a5c08226adf18d4a359cfdfd8d2e816b13f4af952f7ea6584dcfb"},
    {"A120", std::string(120, 'a'), "2f3d335432c70b580af0e8e1b3674a7c020d683aa5f73aaaedfdc55af904c21c"},
    {"MillionA", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
};

class KnownSha256 : public testing::TestWithParam<KnownDigest> {};

// Comparing hex text makes a failure print both digests in readable form.
TEST_P(KnownSha256, GivesThePublishedDigest) { EXPECT_EQ(Sha256Hex(GetParam().message), GetParam().digest); }

INSTANTIATE_TEST_SUITE_P(Messages, KnownSha256, testing::ValuesIn(kKnown),
                         [](const testing::TestParamInfo<KnownDigest>& item) { return std::string(item.param.name); });

// The system's SHA-256 (the AES provider), independent of ours.
std::string SystemSha256Hex(const std::string& message) {
  // Both handles start at zero, so the clean-up below releases only what was actually acquired.
  HCRYPTPROV provider = 0;
  HCRYPTHASH hash = 0;
  // A SHA-256 digest is 32 bytes. size goes in as the buffer's capacity and comes back as the
  // number of bytes written.
  BYTE digest[32] = {};
  DWORD size = sizeof(digest);
  // The && chain stops at the first call that fails, which leaves the later handles zero and done
  // false.
  const bool done =
      ::CryptAcquireContextW(&provider, nullptr, nullptr, PROV_RSA_AES, CRYPT_VERIFYCONTEXT) &&
      ::CryptCreateHash(provider, CALG_SHA_256, 0, 0, &hash) &&
      ::CryptHashData(hash, reinterpret_cast<const BYTE*>(message.data()), static_cast<DWORD>(message.size()), 0) &&
      ::CryptGetHashParam(hash, HP_HASHVAL, digest, &size, 0);
  // The clean-up runs whether or not the chain succeeded, and it destroys the hash before
  // releasing the provider it was created from.
  if (hash != 0) ::CryptDestroyHash(hash);
  if (provider != 0) ::CryptReleaseContext(provider, 0);
  // This uses EXPECT rather than ASSERT because gtest allows ASSERT only in functions that return
  // void.
  EXPECT_TRUE(done) << "the system's SHA-256: " << ::GetLastError();
  return Hex(digest, size);
}

// Every length up to five blocks, as certificates of every size arrive.
TEST(Sha256, RandomMessagesEqualTheSystemsDigest) {
  // A fixed seed makes every run produce the same messages, so a failing length can be reproduced.
  std::mt19937 generator(20261213);
  // The loop covers 321 lengths, from 0 to 320 bytes inclusive (five 64-byte blocks), so the
  // padding lands at every offset within a block.
  for (std::size_t length = 0; length <= 320; ++length) {
    std::string message(length, '\0');
    for (char& byte : message) byte = static_cast<char>(generator() & 0xFF);
    // ASSERT stops the test at the first length that differs, and the message names that length.
    ASSERT_EQ(Sha256Hex(message), SystemSha256Hex(message)) << "length " << length;
  }
}

// A DER certificate comes from the file: its last byte lies right before a page without access.
TEST(Sha256, ReadsNoByteBeyondTheMessage) {
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  const std::size_t page = info.dwPageSize;
  // Both pages are committed read/write here. The second page loses its access below, which makes
  // the first page's end a hard edge.
  BYTE* pages = static_cast<BYTE*>(::VirtualAlloc(nullptr, 2 * page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  // After this call, any read past the last byte of the first page raises an access violation and
  // fails the test by crashing.
  ASSERT_TRUE(::VirtualProtect(pages + page, page, PAGE_NOACCESS, &old));
  for (std::size_t length : {0u, 1u, 55u, 56u, 64u, 65u, 1000u}) {
    // The message ends exactly at the first page's last byte. For length 0 the pointer is the
    // boundary itself, so even a single read would fault.
    BYTE* message = pages + page - length;
    for (std::size_t i = 0; i < length; ++i) message[i] = 'a';
    BYTE digest[Sha256DigestSize] = {};
    CalculateSha256(message, length, digest);
    // The reference digest comes from an ordinary std::string buffer, so only the placement of the
    // message differs between the two hashes.
    EXPECT_EQ(Hex(digest, sizeof(digest)), Sha256Hex(std::string(length, 'a'))) << "length " << length;
  }
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

}  // namespace
