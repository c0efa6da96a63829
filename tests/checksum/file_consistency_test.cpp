/*
 * Tests CheckFileConsistency, which compares a file on disk with a ServicePackInfo record (length,
 * CRC32 and MD5 text), returns a boolean, stores an error code on failure and writes log entries.
 * Each test builds a record with Describe, writes or withholds the file in a temporary folder, and
 * then compares three things with what it expects: the result, the code left in the out parameter
 * and the entries read back from the log. The table test fixes the order of the checks. A file of
 * the wrong length reports the length error even though its CRC and MD5 also differ, and a file of
 * the right length with one changed byte reports the CRC error rather than the MD5 one. The
 * remaining tests reach the open, read, sharing, size and terminator cases with inputs built for
 * each.
 */
#include "checksum/file_consistency.h"

#include "checksum/checksum_errors.h"
#include "base/unique_resource.h"
#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

using torvane::test::LogEntry;
using torvane::test::TempFolder;
using Lines = std::vector<LogEntry>;

// The out code starts at this marker so a test can see whether the check wrote it; passing cases
// expect it unchanged.
constexpr DWORD kUntouched = 0xDEADBEEF;
// kDigits is nine bytes, and kDigitsCrc and kDigitsMd5 are the values the Match case accepts for
// them; every other case changes one side of that match.
constexpr char kDigits[] = "123456789";
constexpr DWORD kDigitsCrc = 0xCBF43926;
constexpr const char* kDigitsMd5 = "25f9e794323b453885f5181f1b624d0b";

// Builds a zeroed record naming sp.exe; sizeof of the wide literal counts its terminator, so the
// copied name is terminated.
ServicePackInfo Describe(DWORD length, DWORD crc, const char* md5) {
  ServicePackInfo info{};
  std::memcpy(info.szFileName, L"sp.exe", sizeof(L"sp.exe"));
  info.dwFileLength = length;
  info.dwCrc32 = crc;
  std::memcpy(info.szMd5, md5, strnlen(md5, sizeof(info.szMd5) - 1));  // the record is zeroed: stays terminated
  return info;
}

// A failing check leaves its start entry and exactly one error entry, with no end entry; a passing
// check leaves start and then end.
Lines Failure(const wchar_t* line) { return {{L"CheckFileConsistency", L"start."}, {L"CheckFileConsistency", line}}; }
const Lines kSuccess = {{L"CheckFileConsistency", L"start."}, {L"CheckFileConsistency", L"end."}};

// One table row: content is written only when exists is true, and a null errorLine means the check
// must return true.
struct Case {
  const char* name;
  std::string content;      // the file's bytes; absent when `exists` is false
  bool exists;
  ServicePackInfo info;
  DWORD expectedCode;       // kUntouched: the check passes
  const wchar_t* errorLine; // null on success
};

class FileConsistencyTest : public testing::Test {
 protected:
  // Checks `file` against `info` and expects the failure `code` with its one error line.
  static void ExpectFailure(const std::wstring& file, const ServicePackInfo& info, DWORD code, const wchar_t* line) {
    DWORD actual = kUntouched;
    EXPECT_FALSE(CheckFileConsistency(file.c_str(), &info, &actual));
    EXPECT_EQ(actual, code);
    EXPECT_EQ(torvane::test::ReadLogEntries(), Failure(line));
  }

  torvane::test::LogFolder logs_;
  TempFolder folder_;
};

TEST_F(FileConsistencyTest, ChecksLengthThenCrcThenMd5) {
  const Case cases[] = {
      {"Match", kDigits, true, Describe(9, kDigitsCrc, kDigitsMd5), kUntouched, nullptr},
      {"UpperCaseMd5", kDigits, true, Describe(9, kDigitsCrc, "25F9E794323B453885F5181F1B624D0B"), kUntouched, nullptr},
      {"EmptyFile", "", true, Describe(0, 0, "d41d8cd98f00b204e9800998ecf8427e"), kUntouched, nullptr},
      {"Md5TextTooShort", kDigits, true, Describe(9, kDigitsCrc, "25f9e794323b453885f5181f1b624d0"),
       ConsistencyErrorMd5Mismatch, L"MD5 checksum MISMATCH."},
      {"Md5TextDiffers", kDigits, true, Describe(9, kDigitsCrc, "25f9e794323b453885f5181f1b624d0c"),
       ConsistencyErrorMd5Mismatch, L"MD5 checksum MISMATCH."},
      {"EmptyMd5Text", kDigits, true, Describe(9, kDigitsCrc, ""), ConsistencyErrorMd5Mismatch,
       L"MD5 checksum MISMATCH."},
      {"OneByteLonger", "1234567890", true, Describe(9, kDigitsCrc, kDigitsMd5), ConsistencyErrorLength,
       L"File Length mismatch."},
      {"SameLengthOneByteChanged", "123456780", true, Describe(9, kDigitsCrc, kDigitsMd5), ConsistencyErrorCrcMismatch,
       L"CRC32 checksum MISMATCH."},
      {"MissingFile", "", false, Describe(9, kDigitsCrc, kDigitsMd5), ConsistencyErrorOpen, L"open failed."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(torvane::test::kLogFile);
    // Deleting the log and the previous row's file first means each row reads only its own
    // entries, and MissingFile really has no file.
    const std::wstring file = folder_ / L"sp.exe";
    ::DeleteFileW(file.c_str());
    if (c.exists) folder_.WriteFile(L"sp.exe", c.content);

    DWORD code = kUntouched;
    // The result must be true exactly when the row expects no error line.
    EXPECT_EQ(CheckFileConsistency(file.c_str(), &c.info, &code), c.errorLine == nullptr);
    EXPECT_EQ(code, c.expectedCode);
    EXPECT_EQ(torvane::test::ReadLogEntries(), c.errorLine ? Failure(c.errorLine) : kSuccess);
  }
}

TEST_F(FileConsistencyTest, NullArguments) {
  const std::wstring file = folder_ / L"sp.exe";
  folder_.WriteFile(L"sp.exe", kDigits);
  const ServicePackInfo info = Describe(9, kDigitsCrc, kDigitsMd5);

  DWORD code = kUntouched;
  EXPECT_FALSE(CheckFileConsistency(nullptr, &info, &code));
  EXPECT_EQ(code, ConsistencyErrorInvalidParameters);
  code = kUntouched;
  EXPECT_FALSE(CheckFileConsistency(file.c_str(), nullptr, &code));
  EXPECT_EQ(code, ConsistencyErrorInvalidParameters);
  EXPECT_FALSE(CheckFileConsistency(file.c_str(), &info, nullptr));

  // Each of the three calls leaves its own start and error pair, so the expected log joins three
  // Failure lists in call order; the call with a null code pointer logs a line of its own.
  Lines expected = Failure(L"Invalid Parameters.");
  const Lines again = Failure(L"Invalid Parameters.");
  const Lines noCode = Failure(L"NULL error code.");
  expected.insert(expected.end(), again.begin(), again.end());
  expected.insert(expected.end(), noCode.begin(), noCode.end());
  EXPECT_EQ(torvane::test::ReadLogEntries(), expected);
}

// The MD5 pass shares the file with readers only: a writer holding it open makes it fail.
TEST_F(FileConsistencyTest, FileHeldOpenForWritingFailsTheMd5Pass) {
  const std::wstring file = folder_ / L"sp.exe";
  folder_.WriteFile(L"sp.exe", kDigits);
  // The writer allows read and write sharing; since the expected code is the MD5 failure, the
  // length and CRC checks still pass while it is open.
  const torvane::unique_hfile writer(::CreateFileW(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  ASSERT_TRUE(writer);
  ExpectFailure(file, Describe(9, kDigitsCrc, kDigitsMd5), ConsistencyErrorMd5Failed, L"CreateFile failed.");
}

// A file of 4 GiB + 9 bytes must not pass for a 9-byte file (its length modulo 2^32).
TEST_F(FileConsistencyTest, FileOfFourGibibytesAndMoreNeverMatches) {
  const std::wstring file = folder_ / L"big.exe";
  {
    // CREATE_NEW with no sharing; the inner block closes the handle before the check opens the
    // file.
    const torvane::unique_hfile big(::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(big);
    LARGE_INTEGER end;
    end.QuadPart = 0x100000000LL + 9;  // sparse on the Linux side: no disk space is used
    ASSERT_TRUE(::SetFilePointerEx(big.get(), end, nullptr, FILE_BEGIN));
    ASSERT_TRUE(::SetEndOfFile(big.get()));
  }
  // 4 GiB + 9 taken as 32 bits is 9, the record's dwFileLength, yet the check must report a length
  // mismatch.
  ExpectFailure(file, Describe(9, kDigitsCrc, kDigitsMd5), ConsistencyErrorLength, L"File Length mismatch.");
}

// A file that opens, has the length the descriptor names (0) and fails to read: the CRC pass
// fails (see kUnreadableFile).
TEST_F(FileConsistencyTest, FileWhoseReadFailsFailsTheCrcPass) {
  if (!torvane::test::UnreadableFileAvailable()) {
    GTEST_SKIP() << "no file here that opens and fails to read: not running under Wine on Linux";
  }
  // The record names length 0 together with the empty-input digest, so only the failed read can
  // make the check fail, and it must report a CRC failure rather than a mismatch.
  ExpectFailure(torvane::test::kUnreadableFile, Describe(0, 0, "d41d8cd98f00b204e9800998ecf8427e"),
                ConsistencyErrorCrcFailed, L"CalculateCheckSum failed.");
}

// An MD5 field that fills its 33 bytes without a terminator is never read past its end.
TEST_F(FileConsistencyTest, UnterminatedMd5FieldNeverMatches) {
  const std::wstring file = folder_ / L"sp.exe";
  folder_.WriteFile(L"sp.exe", kDigits);
  ServicePackInfo info = Describe(9, kDigitsCrc, kDigitsMd5);
  // Overwriting the terminator leaves the first 32 bytes holding the right digest text, so only
  // the extra character keeps it from matching.
  info.szMd5[32] = '0';
  ExpectFailure(file, info, ConsistencyErrorMd5Mismatch, L"MD5 checksum MISMATCH.");
}

}  // namespace
