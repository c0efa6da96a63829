/*
 * Tests the MD5 class CMd5 and the free functions GetFileMD5 and GetFileMD5W against known
 * digests, across file block boundaries, with piecewise updates, on null and failing input, and
 * through a derived class that overrides Transform and Update. Whole-file operations are grouped
 * in two FileRoute tables: the class's own routes, and the provider routes together with the free
 * functions. ForEachFileRoute runs the same check over every route. A Digest buffer is pre-filled
 * with a marker, so a test can tell whether a failing call wrote to it. The last test starts a
 * renamed copy of this executable as a child process, under Wine with the provider DLL disabled
 * for that name, and reads the outcome from its exit code.
 */
#include "checksum/md5.h"

#include "base/unique_resource.h"
#include "tests/checksum/checksum_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace {

using torvane::test::Bytes;
using torvane::test::Hex;
using torvane::test::Narrow;
using torvane::test::Pattern;
using torvane::test::TempFolder;

// Marker byte for Digest; a buffer whose 16 bytes all equal it counts as unwritten.
constexpr BYTE kUntouched = 0xA5;
// A match flag preset to a value that is neither 0 nor 1, so a call that leaves the flag alone is
// detected.
constexpr int kMatchUntouched = 7;

// A digest buffer that starts with a marker, so tests see whether an operation wrote it.
struct Digest {
  BYTE bytes[16];
  Digest() { std::memset(bytes, kUntouched, sizeof(bytes)); }
  bool untouched() const {
    return std::all_of(std::begin(bytes), std::end(bytes), [](BYTE b) { return b == kUntouched; });
  }
  std::string hex() const { return Hex(bytes); }
};

// Reads two hex characters per byte and drops a trailing odd character, so "abc" gives the single
// byte 0xab.
std::vector<BYTE> FromHex(const std::string& hex) {
  std::vector<BYTE> bytes;
  for (std::size_t index = 0; index + 1 < hex.size(); index += 2) {
    bytes.push_back(static_cast<BYTE>(std::stoul(hex.substr(index, 2), nullptr, 16)));
  }
  return bytes;
}

// The operations that digest a whole file. `md5` is the object the class's members run on.
struct FileRoute {
  const char* name;
  // Returns the operation's int result; the wrappers of the boolean free functions map true to 1,
  // so every route is compared against 1 and 0.
  int (*calculate)(CMd5& md5, const std::wstring& path, BYTE* digest);
};

// Opens the file here with read sharing and passes the handle to CalculateMD5; if the open fails
// it returns 0 before the class runs, as the missing-file test expects of every route.
int DigestThroughHandle(CMd5& md5, const std::wstring& path, BYTE* digest) {
  const torvane::unique_hfile file(
      ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return 0;
  return md5.CalculateMD5(file.get(), digest);
}

// The routes of the class's own code.
const FileRoute kOwnFileRoutes[] = {
    {"CalculateFileMD5",
     [](CMd5& md5, const std::wstring& path, BYTE* digest) { return md5.CalculateFileMD5(Narrow(path).c_str(), digest); }},
    {"CalculateFileMD5W",
     [](CMd5& md5, const std::wstring& path, BYTE* digest) { return md5.CalculateFileMD5W(path.c_str(), digest); }},
    {"CalculateMD5", &DigestThroughHandle},
};

// The provider's routes and the free functions that try it first.
const FileRoute kProviderFileRoutes[] = {
    {"CryptCalculateFileMD5",
     [](CMd5& md5, const std::wstring& path, BYTE* digest) {
       return md5.CryptCalculateFileMD5(Narrow(path).c_str(), digest);
     }},
    {"CryptCalculateFileMD5W",
     [](CMd5& md5, const std::wstring& path, BYTE* digest) { return md5.CryptCalculateFileMD5W(path.c_str(), digest); }},
    {"GetFileMD5",
     [](CMd5&, const std::wstring& path, BYTE* digest) { return GetFileMD5(Narrow(path).c_str(), digest) ? 1 : 0; }},
    {"GetFileMD5W", [](CMd5&, const std::wstring& path, BYTE* digest) { return GetFileMD5W(path.c_str(), digest) ? 1 : 0; }},
};

// The class's own routes run first, then the provider routes; callers put the route name in a
// SCOPED_TRACE inside check so a failure names its route.
template <typename Check>
void ForEachFileRoute(Check check) {
  for (const FileRoute& route : kOwnFileRoutes) check(route);
  for (const FileRoute& route : kProviderFileRoutes) check(route);
}

// The expected digest is lowercase hex, the form Hex produces and the comparisons rely on.
struct KnownDigest {
  const char* name;
  std::string message;
  const char* digest;
};

// The test suite of RFC 1321, then messages around the padding boundaries (56 bytes and up need
// a second block for the length); the latter digests were computed with an independent MD5.
const KnownDigest kKnown[] = {
    {"Empty", "", "d41d8cd98f00b204e9800998ecf8427e"},
    {"A", "a", "0cc175b9c0f1b6a831c399e269772661"},
    {"Abc", "abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"MessageDigest", "message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"Alphabet", "abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"AlphaNumeric", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"Digits80", "12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
    {"A55", std::string(55, 'a'), "ef1772b6dff9a122358552954ad0df65"},
    {"A56", std::string(56, 'a'), "3b0c8ac703f828b04c6c197006d17218"},
    {"A63", std::string(63, 'a'), "b06521f39153d618550606be297466d5"},
    {"A64", std::string(64, 'a'), "014842d480b571495a4a0363793f7367"},
    {"A65", std::string(65, 'a'), "c743a45e0d2e6a95cb859adae0248435"},
    {"Pattern55", Pattern(55), "d872aa0473a24da995ce4ac518ade767"},
    {"Pattern56", Pattern(56), "e23567645846677c205de80f9779081b"},
    {"Pattern63", Pattern(63), "4775b66278a8fc132ff80923378216cd"},
    {"Pattern64", Pattern(64), "71e123b70c7aa64826fcfe472694cd1c"},
    {"Pattern65", Pattern(65), "5949948f26e35203661075214faa3966"},
};

class KnownDigestTest : public testing::TestWithParam<KnownDigest> {};

// The message is digested from memory and then from a file through every route, reusing one CMd5
// object for all of them.
TEST_P(KnownDigestTest, EveryRouteGivesTheStandardDigest) {
  const KnownDigest& c = GetParam();
  CMd5 md5;
  Digest digest;
  ASSERT_EQ(md5.CalculateBufferMD5(Bytes(c.message), static_cast<DWORD>(c.message.size()), digest.bytes), 1);
  EXPECT_EQ(digest.hex(), c.digest) << "CalculateBufferMD5";

  const TempFolder folder;
  folder.WriteFile(L"data.bin", c.message);
  ForEachFileRoute([&](const FileRoute& route) {
    SCOPED_TRACE(route.name);
    Digest file;
    EXPECT_EQ(route.calculate(md5, folder / L"data.bin", file.bytes), 1);
    EXPECT_EQ(file.hex(), c.digest);
  });
}

// Each parameter's name becomes its test name suffix, so the names in kKnown must be unique
// identifiers.
INSTANTIATE_TEST_SUITE_P(Messages, KnownDigestTest, testing::ValuesIn(kKnown),
                         [](const testing::TestParamInfo<KnownDigest>& item) { return std::string(item.param.name); });

// Files are read in blocks of 1024 bytes: at a boundary the last read returns 0 and the digest
// still covers every byte.
TEST(CMd5, FilesAcrossBlockBoundariesEqualTheBufferDigest) {
  const TempFolder folder;
  CMd5 md5;
  // 1023 ends in a partial block, and 1024 and 2048 end exactly on a block so the final read
  // returns 0. 1025 puts one byte into a second block, and 5000 is four full blocks plus 904
  // bytes.
  for (const std::size_t size : {1023u, 1024u, 1025u, 2048u, 5000u}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    folder.WriteFile(L"data.bin", bytes);
    Digest expected;
    ASSERT_EQ(md5.CalculateBufferMD5(Bytes(bytes), static_cast<DWORD>(size), expected.bytes), 1);
    ForEachFileRoute([&](const FileRoute& route) {
      SCOPED_TRACE(route.name);
      Digest file;
      EXPECT_EQ(route.calculate(md5, folder / L"data.bin", file.bytes), 1);
      EXPECT_EQ(file.hex(), expected.hex());
    });
  }
}

TEST(CMd5, PiecesOfAnySizeEqualOneCall) {
  CMd5 md5;
  const std::string message = Pattern(1000);
  Digest whole;
  ASSERT_EQ(md5.CalculateBufferMD5(Bytes(message), static_cast<DWORD>(message.size()), whole.bytes), 1);
  // {63, 1} alternates so each 64-byte block is completed by a one-byte piece; the last schedule
  // includes a 0-byte piece and pieces longer than a block.
  const std::vector<std::vector<DWORD>> kSchedules = {{1}, {3}, {55}, {56}, {63, 1}, {64}, {65}, {0, 1, 2, 5, 11, 70, 200}};
  for (const std::vector<DWORD>& schedule : kSchedules) {
    SCOPED_TRACE(testing::PrintToString(schedule));
    MD5Context context;
    std::memset(&context, 0, sizeof(context));
    ASSERT_EQ(md5.Init(&context), 1);
    // The schedule's piece sizes repeat until the message is used up.
    std::size_t offset = 0;
    // With {63, 1} over 1000 bytes, 15 pairs cover 960 bytes and the next 63 is trimmed by min to
    // the remaining 40; a 0-byte piece only advances step.
    for (std::size_t step = 0; offset < message.size(); ++step) {
      const DWORD piece = std::min<DWORD>(schedule[step % schedule.size()], static_cast<DWORD>(message.size() - offset));
      ASSERT_EQ(md5.Update(&context, Bytes(message) + offset, piece), 1);
      offset += piece;
    }
    ASSERT_EQ(md5.Final(&context), 1);
    // Final leaves the result in context.digest, which is compared with the one-call digest.
    EXPECT_EQ(Hex(context.digest), whole.hex());
  }
}

// The bit count is 64 bits wide: crossing 2^32 bits carries into the high word.
TEST(CMd5, BitCountCarriesIntoTheHighWord) {
  CMd5 md5;
  MD5Context context;
  std::memset(&context, 0, sizeof(context));
  ASSERT_EQ(md5.Init(&context), 1);
  context.count[0] = 0xFFFFFE00u;  // a whole number of blocks, 64 bytes short of 2^32 bits
  const std::string bytes = Pattern(128);
  // 128 bytes add 1024 bits: 0xFFFFFE00 + 0x400 = 0x100000200, so the low word wraps to 0x200 and
  // the high word becomes 1.
  ASSERT_EQ(md5.Update(&context, Bytes(bytes), 128), 1);
  EXPECT_EQ(context.count[0], 0x00000200u);
  EXPECT_EQ(context.count[1], 1u);
}

TEST(CMd5, VerifyReportsWhetherTheDigestMatches) {
  const std::string message = "message digest";
  const std::vector<BYTE> right = FromHex("f96b697d7cb7938d525a2f31aaf161d0");
  std::vector<BYTE> lastByteOff = right;
  // Flipping the low bit of the last byte leaves the two expected digests one bit apart.
  lastByteOff[15] ^= 0x01;
  const TempFolder folder;
  folder.WriteFile(L"data.bin", message);
  const std::string path = Narrow(folder / L"data.bin");

  CMd5 md5;
  // expected binds by reference to right and lastByteOff, which stay alive for the whole loop.
  const struct {
    const char* name;
    const std::vector<BYTE>& expected;
    int match;
  } kCases[] = {{"right digest", right, 1}, {"last byte differs", lastByteOff, 0}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    int match = kMatchUntouched;
    // Verify returns 1 whenever the digest was computed and gives the comparison only through
    // match, so a mismatch still returns 1.
    EXPECT_EQ(md5.VerifyBufferMD5(Bytes(message), static_cast<DWORD>(message.size()), c.expected.data(), &match), 1);
    EXPECT_EQ(match, c.match) << "VerifyBufferMD5";
    match = kMatchUntouched;
    EXPECT_EQ(md5.VerifyFileMD5(path.c_str(), c.expected.data(), &match), 1);
    EXPECT_EQ(match, c.match) << "VerifyFileMD5";
  }

  // A digest that cannot be computed is a failure, not a mismatch.
  int match = kMatchUntouched;
  EXPECT_EQ(md5.VerifyFileMD5(Narrow(folder / L"missing.bin").c_str(), right.data(), &match), 0);
  EXPECT_EQ(match, kMatchUntouched);
}

TEST(CMd5, CalculateMD5DigestsFromTheHandlesPositionAndLeavesItOpen) {
  const TempFolder folder;
  const std::string bytes = Pattern(3000);
  folder.WriteFile(L"data.bin", bytes);
  CMd5 md5;
  Digest rest;
  // Reference digest of bytes 1000 through 2999, the part after the position set below.
  ASSERT_EQ(md5.CalculateBufferMD5(Bytes(bytes) + 1000, 2000, rest.bytes), 1);

  const torvane::unique_hfile file(::CreateFileW((folder / L"data.bin").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(file);
  // SetFilePointer returns the low 32 bits of the new position, which is 1000 here.
  ASSERT_EQ(::SetFilePointer(file.get(), 1000, nullptr, FILE_BEGIN), 1000u);
  Digest digest;
  EXPECT_EQ(md5.CalculateMD5(file.get(), digest.bytes), 1);
  EXPECT_EQ(digest.hex(), rest.hex());
  // The handle is still the caller's: it can be rewound and read again.
  EXPECT_EQ(::SetFilePointer(file.get(), 0, nullptr, FILE_BEGIN), 0u);
  Digest whole;
  ASSERT_EQ(md5.CalculateBufferMD5(Bytes(bytes), 3000, whole.bytes), 1);
  // After the rewind the same handle gives the whole-file digest, so the first call read from the
  // current position rather than from the start.
  EXPECT_EQ(md5.CalculateMD5(file.get(), digest.bytes), 1);
  EXPECT_EQ(digest.hex(), whole.hex());
}

TEST(CMd5, InvalidHandlesFailAndLeaveTheDigest) {
  CMd5 md5;
  // A null handle is rejected just like INVALID_HANDLE_VALUE, with 0 returned and no digest byte
  // written.
  for (const HANDLE handle : {INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
    Digest digest;
    EXPECT_EQ(md5.CalculateMD5(handle, digest.bytes), 0);
    EXPECT_TRUE(digest.untouched());
  }
}

TEST(CMd5, MissingFileFailsEveryRoute) {
  const TempFolder folder;
  CMd5 md5;
  ForEachFileRoute([&](const FileRoute& route) {
    SCOPED_TRACE(route.name);
    Digest digest;
    EXPECT_EQ(route.calculate(md5, folder / L"missing.bin", digest.bytes), 0);
    EXPECT_TRUE(digest.untouched());
  });
}

TEST(CMd5, NullArgumentsFailAndTouchNothing) {
  const TempFolder folder;
  folder.WriteFile(L"data.bin", "abc");
  const std::wstring wpath = folder / L"data.bin";
  const std::string path = Narrow(wpath);
  CMd5 md5;
  // Each call below gets one null or invalid argument, and the shared digest, match, context and
  // state are checked once at the end, so a write to them by any one call fails the test.
  Digest digest;
  const BYTE expected[16] = {};
  int match = kMatchUntouched;
  MD5Context context;
  std::memset(&context, 0, sizeof(context));
  DWORD block[16] = {};
  DWORD state[4] = {1, 2, 3, 4};

  EXPECT_EQ(md5.CalculateFileMD5(nullptr, digest.bytes), 0);
  EXPECT_EQ(md5.CalculateFileMD5(path.c_str(), nullptr), 0);
  EXPECT_EQ(md5.CalculateFileMD5W(nullptr, digest.bytes), 0);
  EXPECT_EQ(md5.CalculateFileMD5W(wpath.c_str(), nullptr), 0);
  EXPECT_EQ(md5.CalculateBufferMD5(nullptr, 3, digest.bytes), 0);
  EXPECT_EQ(md5.CalculateBufferMD5(Bytes("abc"), 3, nullptr), 0);
  EXPECT_EQ(md5.VerifyFileMD5(nullptr, expected, &match), 0);
  EXPECT_EQ(md5.VerifyFileMD5(path.c_str(), nullptr, &match), 0);
  EXPECT_EQ(md5.VerifyFileMD5(path.c_str(), expected, nullptr), 0);
  EXPECT_EQ(md5.VerifyBufferMD5(nullptr, 3, expected, &match), 0);
  EXPECT_EQ(md5.VerifyBufferMD5(Bytes("abc"), 3, nullptr, &match), 0);
  EXPECT_EQ(md5.VerifyBufferMD5(Bytes("abc"), 3, expected, nullptr), 0);
  EXPECT_EQ(md5.Init(nullptr), 0);
  EXPECT_EQ(md5.Update(nullptr, Bytes("abc"), 3), 0);
  // context stays zeroed only if Update rejects null data before counting, which the final count
  // check depends on.
  EXPECT_EQ(md5.Update(&context, nullptr, 3), 0);
  EXPECT_EQ(md5.Final(nullptr), 0);
  EXPECT_EQ(md5.Transform(nullptr, state), 0);
  EXPECT_EQ(md5.Transform(block, nullptr), 0);
  EXPECT_EQ(md5.CalculateMD5(INVALID_HANDLE_VALUE, digest.bytes), 0);
  EXPECT_EQ(md5.CryptCalculateFileMD5W(nullptr, digest.bytes), 0);
  EXPECT_EQ(md5.CryptCalculateFileMD5W(wpath.c_str(), nullptr), 0);
  EXPECT_EQ(md5.CryptCalculateFileMD5(nullptr, digest.bytes), 0);
  EXPECT_EQ(md5.CryptCalculateFileMD5(path.c_str(), nullptr), 0);
  EXPECT_FALSE(GetFileMD5(nullptr, digest.bytes));
  EXPECT_FALSE(GetFileMD5W(nullptr, digest.bytes));

  EXPECT_TRUE(digest.untouched());
  EXPECT_EQ(match, kMatchUntouched);
  EXPECT_EQ(context.count[0], 0u);
  EXPECT_EQ(state[0], 1u);
}

// Replaces one slot of the table; every operation built on it must follow.
class AlteredMd5 : public CMd5 {
 public:
  // TransformFlipsState runs the real compression and then flips bit 0 of the first state word;
  // TransformFails returns 0 without compressing; UpdateCounts adds each length to updatedBytes
  // before passing the call on.
  enum class Change { None, TransformFlipsState, TransformFails, UpdateCounts };
  explicit AlteredMd5(Change change) : change_(change) {}

  int Transform(const DWORD* pdwBlock, DWORD* pdwState) override {
    if (change_ == Change::TransformFails) return 0;
    const int result = CMd5::Transform(pdwBlock, pdwState);
    if (change_ == Change::TransformFlipsState) pdwState[0] ^= 1u;
    return result;
  }
  int Update(MD5Context* pContext, const BYTE* pbData, DWORD dwLength) override {
    if (change_ == Change::UpdateCounts) updatedBytes += dwLength;
    return CMd5::Update(pContext, pbData, dwLength);
  }

  // Total of the lengths passed to Update, including the calls Final makes for padding.
  DWORD updatedBytes = 0;

 private:
  Change change_;
};

// Digests of one message through every whole-message operation of `md5`; "fail" for a 0 result,
// "untouched" when an operation reported success without writing its digest.
std::vector<std::string> DigestsThroughEveryOperation(CMd5& md5, const TempFolder& folder, const std::string& message) {
  folder.WriteFile(L"data.bin", message);
  std::vector<std::string> digests;
  // Results are recorded in order, buffer operation first and then each own file route, so entry 0
  // is the buffer digest.
  auto record = [&](int result, const Digest& digest) {
    digests.push_back(result == 0 ? "fail" : digest.untouched() ? "untouched" : digest.hex());
  };
  Digest digest;
  record(md5.CalculateBufferMD5(Bytes(message), static_cast<DWORD>(message.size()), digest.bytes), digest);
  for (const FileRoute& route : kOwnFileRoutes) {
    Digest file;
    record(route.calculate(md5, folder / L"data.bin", file.bytes), file);
  }
  return digests;
}

TEST(CMd5, DerivedClassThatReplacesOneSlotChangesEveryOperation) {
  const TempFolder folder;
  const std::string message = Pattern(200);
  CMd5 plain;
  Digest standard;
  ASSERT_EQ(plain.CalculateBufferMD5(Bytes(message), 200, standard.bytes), 1);

  // An altered compression function shows up in every operation, all agreeing with each other.
  AlteredMd5 flipped(AlteredMd5::Change::TransformFlipsState);
  const std::vector<std::string> altered = DigestsThroughEveryOperation(flipped, folder, message);
  ASSERT_FALSE(altered.empty());
  // Entry 0 differs from the standard digest and is not a failure, and every entry must equal it,
  // so the file routes also go through the overridden Transform.
  EXPECT_NE(altered[0], standard.hex());
  EXPECT_NE(altered[0], "fail");
  for (const std::string& digest : altered) EXPECT_EQ(digest, altered[0]);
  int match = kMatchUntouched;
  // Verify computes the altered digest, finds it differs from the standard one and reports a
  // mismatch while still returning 1.
  EXPECT_EQ(flipped.VerifyBufferMD5(Bytes(message), 200, standard.bytes, &match), 1);
  EXPECT_EQ(match, 0);
  match = kMatchUntouched;
  EXPECT_EQ(flipped.VerifyFileMD5(Narrow(folder / L"data.bin").c_str(), standard.bytes, &match), 1);
  EXPECT_EQ(match, 0);

  // A failing compression function fails them all, with nothing written.
  AlteredMd5 failing(AlteredMd5::Change::TransformFails);
  for (const std::string& digest : DigestsThroughEveryOperation(failing, folder, message)) EXPECT_EQ(digest, "fail");
  match = kMatchUntouched;
  // When the digest cannot be computed, Verify returns 0 and leaves match at its preset value.
  EXPECT_EQ(failing.VerifyBufferMD5(Bytes(message), 200, standard.bytes, &match), 0);
  EXPECT_EQ(match, kMatchUntouched);

  // Final pads through Update: 200 bytes leave 8 in the block, so 48 bytes of padding follow.
  AlteredMd5 counting(AlteredMd5::Change::UpdateCounts);
  Digest counted;
  EXPECT_EQ(counting.CalculateBufferMD5(Bytes(message), 200, counted.bytes), 1);
  EXPECT_EQ(counted.hex(), standard.hex());
  // 200 message bytes plus 48 bytes of padding give 248; a total of 256 would mean the 8 length
  // bytes also went through Update.
  EXPECT_EQ(counting.updatedBytes, 248u);
}

// Without the provider, GetFileMD5W must still answer through the class's own code. Wine takes
// WINEDLLOVERRIDES from the Unix environment of the process that starts a child, so changing it
// in a Windows environment block has no effect; its per-application overrides in the registry
// (HKCU\Software\Wine\AppDefaults\<program>\DllOverrides) disable the provider DLL for the
// processes of one program name only. The test runs a renamed copy of itself under that name.
constexpr wchar_t kNoProviderRole[] = L"md5-no-provider";
// The renamed copy's file name is the program name the Wine override is keyed on.
constexpr wchar_t kNoProviderProgram[] = L"tvnoprov.exe";
// The child's exit codes; it returns 2, which is outside this enum, when it gets other than three
// arguments.
enum NoProviderExit : int {
  kNoProviderPassed = 0,
  kProviderStillAvailable = 10,
  kWideFallbackFailed = 11,
  kNarrowFallbackFailed = 12,
  kMissingFileAnswered = 13,
};

// Runs in the child. It first requires the provider route to fail, then requires both free
// functions to give the expected digest, and finally requires a missing file to give false with
// the digest untouched.
int NoProviderChild(const std::vector<std::wstring>& args) {
  if (args.size() != 3) return 2;
  const std::wstring& path = args[0];
  const std::string expected = Narrow(args[1]);
  const std::wstring& missing = args[2];
  CMd5 md5;
  Digest digest;
  if (md5.CryptCalculateFileMD5W(path.c_str(), digest.bytes) != 0) return kProviderStillAvailable;
  if (!GetFileMD5W(path.c_str(), digest.bytes) || digest.hex() != expected) return kWideFallbackFailed;
  Digest narrow;
  if (!GetFileMD5(Narrow(path).c_str(), narrow.bytes) || narrow.hex() != expected) return kNarrowFallbackFailed;
  Digest none;
  if (GetFileMD5W(missing.c_str(), none.bytes) || !none.untouched()) return kMissingFileAnswered;
  return kNoProviderPassed;
}
const torvane::test::ChildRole noProviderRole(kNoProviderRole, &NoProviderChild);

TEST(GetFileMD5W, AnswersWithoutTheProviderAndFailsOnAMissingFile) {
  const TempFolder folder;
  folder.WriteFile(L"data.bin", "abc");
  CMd5 md5;
  Digest withProvider;
  // The provider must work in the parent, so an exit code of 10 from the child can only mean the
  // override did not take effect.
  ASSERT_EQ(md5.CryptCalculateFileMD5W((folder / L"data.bin").c_str(), withProvider.bytes), 1)
      << "the provider must work in the test's own process";

  Digest digest;
  // The missing-file check runs before the Wine skip, so it runs on every platform.
  EXPECT_FALSE(GetFileMD5W((folder / L"missing.bin").c_str(), digest.bytes));
  EXPECT_TRUE(digest.untouched());

  if (!torvane::test::RunningUnderWine()) GTEST_SKIP() << "the provider can be disabled per program only under Wine";
  folder.CopyIn(torvane::test::SelfPath(), kNoProviderProgram);
  const torvane::test::WineProgramSettings settings(kNoProviderProgram);
  // An empty value for rsaenh is the override that disables that DLL for processes of this program
  // name.
  ASSERT_TRUE(settings.SetDllOverride(L"rsaenh", L""));
  // The child command line of this executable, started from the renamed copy.
  const std::wstring selfChild = torvane::test::ChildCommandLine(
      kNoProviderRole, {folder / L"data.bin", L"900150983cd24fb0d6963f7d28e17f72", folder / L"missing.bin"});
  const std::wstring quotedSelf = torvane::test::Quote(torvane::test::SelfPath());
  // The child command line must begin with the quoted path of this executable; that prefix is
  // replaced below.
  ASSERT_EQ(selfChild.compare(0, quotedSelf.size(), quotedSelf), 0);
  const DWORD exitCode =
      torvane::test::RunAndWait(torvane::test::Quote(folder / kNoProviderProgram) + selfChild.substr(quotedSelf.size()));
  EXPECT_EQ(exitCode, static_cast<DWORD>(kNoProviderPassed))
      << "10: provider still available; 11/12: the fallback gave no or a wrong digest; 13: missing file answered";
}

}  // namespace
