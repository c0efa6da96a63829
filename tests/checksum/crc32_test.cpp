/*
 * Checks the CCrc32 routines and CalculateCheckSum against standard CRC-32 values over strings,
 * buffers and files written to a temporary folder. The entries keep different register
 * conventions. UpdateCRC folds bytes into whatever register the caller passes, so a full CRC needs
 * the 0xFFFFFFFF seed first and a complement after. CalculateBufferCRC seeds for itself but leaves
 * the register uncomplemented, while the string and file routes give the finished value. Results
 * start at a sentinel so a test can tell whether a call wrote them at all.
 */
#include "checksum/crc32.h"

#include "tests/checksum/checksum_test_util.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>

namespace {

using torvane::test::Bytes;
using torvane::test::Narrow;
using torvane::test::Pattern;
using torvane::test::TempFolder;

// Written into a result before a call, so a result still equal to it afterwards shows the call
// left it alone.
constexpr DWORD kUntouched = 0x5A5A5A5Au;
// The starting register of the standard CRC-32; CalculateBufferCRC sets it itself, and callers of
// UpdateCRC set it before the first piece.
constexpr DWORD kSeed = 0xFFFFFFFFu;

// The operations that give the CRC-32 of a file, each with the path form it takes.
struct FileRoute {
  const char* name;
  bool (*calculate)(const std::wstring& path, DWORD* crc);
};

// The CCrc32 members take a narrow path and report success as 1, so their entries narrow the path
// and compare; CalculateCheckSum takes the wide path and returns a bool directly.
const FileRoute kFileRoutes[] = {
    {"CalculateFileCRC",
     [](const std::wstring& path, DWORD* crc) { return CCrc32().CalculateFileCRC(Narrow(path).c_str(), crc) == 1; }},
    {"CalculateStreamCRC",
     [](const std::wstring& path, DWORD* crc) { return CCrc32().CalculateStreamCRC(Narrow(path).c_str(), crc) == 1; }},
    {"CalculateCheckSum", [](const std::wstring& path, DWORD* crc) { return CalculateCheckSum(path.c_str(), crc); }},
};

struct KnownCrc {
  const char* name;
  std::string bytes;
  DWORD crc;
};

// The 128 byte values 0x80 through 0xFF in ascending order.
std::string HighBytes() {
  std::string bytes;
  for (int value = 0x80; value <= 0xFF; ++value) bytes += static_cast<char>(value);
  return bytes;
}

const KnownCrc kKnown[] = {
    {"Empty", "", 0x00000000u},
    {"Digits", "123456789", 0xCBF43926u},
    {"Abc", "abc", 0x352441C2u},
    // Bytes of 0x80 and above index the table as unsigned values.
    {"HighBytes", HighBytes(), 0x4649F09Du},
};

class KnownCrcTest : public testing::TestWithParam<KnownCrc> {};

TEST_P(KnownCrcTest, EveryRouteGivesTheStandardValue) {
  const KnownCrc& c = GetParam();
  const CCrc32 crc32;

  DWORD crc = kUntouched;
  EXPECT_EQ(crc32.CalculateStringCRC(c.bytes.c_str(), &crc), 1);
  EXPECT_EQ(crc, c.crc) << "CalculateStringCRC";

  // UpdateCRC neither seeds nor complements, so the register starts at the seed here and the check
  // complements the result.
  crc = kSeed;
  EXPECT_EQ(crc32.UpdateCRC(Bytes(c.bytes), static_cast<int>(c.bytes.size()), &crc), 1);
  EXPECT_EQ(~crc, c.crc) << "UpdateCRC from the seed, complemented";

  // CalculateBufferCRC leaves the register uncomplemented.
  crc = kUntouched;
  EXPECT_EQ(crc32.CalculateBufferCRC(Bytes(c.bytes), static_cast<int>(c.bytes.size()), &crc), 1);
  EXPECT_EQ(crc, ~c.crc) << "CalculateBufferCRC";

  const TempFolder folder;
  folder.WriteFile(L"data.bin", c.bytes);
  for (const FileRoute& route : kFileRoutes) {
    SCOPED_TRACE(route.name);
    crc = kUntouched;
    EXPECT_TRUE(route.calculate(folder / L"data.bin", &crc));
    EXPECT_EQ(crc, c.crc);
  }
}

INSTANTIATE_TEST_SUITE_P(Values, KnownCrcTest, testing::ValuesIn(kKnown),
                         [](const testing::TestParamInfo<KnownCrc>& item) { return std::string(item.param.name); });

// The register that CalculateBufferCRC leaves carries on: UpdateCRC over the rest of the bytes
// and a complement give the CRC of the whole (the check value of "123456789" is 0xCBF43926),
// wherever the bytes are split.
TEST(CCrc32, BufferCrcIsTheUncomplementedRegister) {
  const CCrc32 crc32;
  const std::string bytes = "123456789";
  for (std::size_t split = 1; split < bytes.size(); ++split) {
    SCOPED_TRACE(split);
    DWORD crc = kUntouched;
    ASSERT_EQ(crc32.CalculateBufferCRC(Bytes(bytes), static_cast<int>(split), &crc), 1);
    ASSERT_EQ(crc32.UpdateCRC(Bytes(bytes) + split, static_cast<int>(bytes.size() - split), &crc), 1);
    EXPECT_EQ(~crc, 0xCBF43926u);
  }
}

// From a zero register, one byte b leaves exactly table entry b in the register.
TEST(CCrc32, TableEntries) {
  const CCrc32 crc32;
  const struct {
    BYTE index;
    DWORD entry;
  } kEntries[] = {{0x00, 0x00000000u}, {0x01, 0x77073096u}, {0x80, 0xEDB88320u}, {0xFF, 0x2D02EF8Du}};
  for (const auto& e : kEntries) {
    SCOPED_TRACE(static_cast<int>(e.index));
    // One step from a zero register gives table[(0 ^ b) & 0xFF] ^ (0 >> 8), which is table[b];
    // entry 0x80 is the reflected polynomial 0xEDB88320.
    DWORD crc = 0;
    ASSERT_EQ(crc32.UpdateCRC(&e.index, 1, &crc), 1);
    EXPECT_EQ(crc, e.entry);
  }
}

TEST(CCrc32, ZeroAndNegativeLengthsFoldNothing) {
  const CCrc32 crc32;
  // Every length at or below zero, down to INT_MIN, must leave UpdateCRC's register as passed,
  // while CalculateBufferCRC still stores its seed.
  for (const int length : {0, -1, -1024, INT_MIN}) {
    SCOPED_TRACE(length);
    DWORD crc = 0x12345678u;
    EXPECT_EQ(crc32.UpdateCRC(Bytes("abc"), length, &crc), 1);
    EXPECT_EQ(crc, 0x12345678u);
    crc = kUntouched;
    EXPECT_EQ(crc32.CalculateBufferCRC(Bytes("abc"), length, &crc), 1);
    EXPECT_EQ(crc, kSeed);
  }
}

// Pieces of any sizes give the register of one call.
TEST(CCrc32, PiecesEqualOneCall) {
  const CCrc32 crc32;
  const std::string bytes = Pattern(3000);
  DWORD whole = kSeed;
  ASSERT_EQ(crc32.UpdateCRC(Bytes(bytes), static_cast<int>(bytes.size()), &whole), 1);
  // Sizes 1023, 1024 and 1025 sit around the file block size; 3000 bytes cut into pieces of 1024
  // give two full pieces and one of 952.
  for (const int piece : {1, 7, 1023, 1024, 1025}) {
    SCOPED_TRACE(piece);
    DWORD crc = kSeed;
    for (std::size_t offset = 0; offset < bytes.size(); offset += static_cast<std::size_t>(piece)) {
      const int length = static_cast<int>(std::min<std::size_t>(static_cast<std::size_t>(piece), bytes.size() - offset));
      ASSERT_EQ(crc32.UpdateCRC(Bytes(bytes) + offset, length, &crc), 1);
    }
    EXPECT_EQ(crc, whole);
  }
}

// Files are read in blocks of 1024 bytes: sizes around and at the block boundaries.
TEST(CCrc32, FilesAcrossBlockBoundariesEqualOneUpdate) {
  const TempFolder folder;
  const CCrc32 crc32;
  // 1024 and 2048 end exactly on a block, 1025 leaves a one-byte last block, and 5000 is four full
  // blocks plus 904 bytes.
  for (const std::size_t size : {1u, 1023u, 1024u, 1025u, 2048u, 5000u}) {
    SCOPED_TRACE(size);
    const std::string bytes = Pattern(size);
    folder.WriteFile(L"data.bin", bytes);
    DWORD expected = kSeed;
    ASSERT_EQ(crc32.UpdateCRC(Bytes(bytes), static_cast<int>(size), &expected), 1);
    // The file routes return the finished CRC, so the reference register built from the seed is
    // complemented once here.
    expected = ~expected;
    for (const FileRoute& route : kFileRoutes) {
      SCOPED_TRACE(route.name);
      DWORD crc = kUntouched;
      EXPECT_TRUE(route.calculate(folder / L"data.bin", &crc));
      EXPECT_EQ(crc, expected);
    }
  }
}

TEST(CCrc32, MissingFileLeavesTheResult) {
  const TempFolder folder;
  for (const FileRoute& route : kFileRoutes) {
    SCOPED_TRACE(route.name);
    DWORD crc = kUntouched;
    // A file that cannot be opened must fail every route before anything is stored in the result.
    EXPECT_FALSE(route.calculate(folder / L"missing.bin", &crc));
    EXPECT_EQ(crc, kUntouched);
  }
}

TEST(CCrc32, NullArgumentsFailAndTouchNothing) {
  const TempFolder folder;
  folder.WriteFile(L"data.bin", "123456789");
  const std::string path = Narrow(folder / L"data.bin");
  const CCrc32 crc32;
  // One sentinel serves every call; each call gets a null in exactly one argument, and the final
  // check proves none of them stored into crc.
  DWORD crc = kUntouched;
  EXPECT_EQ(crc32.UpdateCRC(nullptr, 3, &crc), 0);
  EXPECT_EQ(crc32.UpdateCRC(Bytes("abc"), 3, nullptr), 0);
  EXPECT_EQ(crc32.CalculateBufferCRC(nullptr, 3, &crc), 0);
  EXPECT_EQ(crc32.CalculateBufferCRC(Bytes("abc"), 3, nullptr), 0);
  EXPECT_EQ(crc32.CalculateStringCRC(nullptr, &crc), 0);
  EXPECT_EQ(crc32.CalculateStringCRC("abc", nullptr), 0);
  EXPECT_EQ(crc32.CalculateFileCRC(nullptr, &crc), 0);
  EXPECT_EQ(crc32.CalculateFileCRC(path.c_str(), nullptr), 0);
  EXPECT_EQ(crc32.CalculateStreamCRC(nullptr, &crc), 0);
  EXPECT_EQ(crc32.CalculateStreamCRC(path.c_str(), nullptr), 0);
  EXPECT_FALSE(CalculateCheckSum(nullptr, &crc));
  EXPECT_FALSE(CalculateCheckSum((folder / L"data.bin").c_str(), nullptr));
  EXPECT_EQ(crc, kUntouched);
}

}  // namespace
