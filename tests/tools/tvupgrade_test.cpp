// tvupgrade.exe run for real, as an administrator runs it: from a folder beside the product
// libraries' stand-ins, judged by its full 32-bit exit code (as a Windows parent sees it), the one
// line it prints and the files it leaves.
#include "tests/support/refusing_port.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_servers.h"
#include "tests/support/program_folder.h"
#include "tests/support/system_checksums.h"
#include "tests/support/temp_folder.h"
#include "tests/support/program_run.h"
#include "tests/tools/tool_run.h"

#include <gtest/gtest.h>

#include <wincrypt.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace {

using torvane::test::TempFolder;
using torvane::test::ToolFolder;
using torvane::test::ToolRun;
using torvane::test::Utf8;

// Exit code expected for a wrong use, with the usage text on standard error.
constexpr DWORD kUsage = 2;
// Exit code of a failure that reports no numbered error.
constexpr DWORD kFailureWithoutCode = 1;

// The usage text names every command, each with its arguments. It is checked here only: the
// other suites check that a wrong use of their commands gives it.
constexpr const char* kUsageHead = "usage:\n";
// Each line is searched for anywhere in standard error, so their order is not checked.
constexpr const char* kUsageLines[] = {
    "  tvupgrade download <local-path> <first-url> [<second-url>]\n",
    "  tvupgrade verify <descriptor> <file>\n",
    "  tvupgrade publish <file> <descriptor>\n",
    "  tvupgrade status\n",
    "  tvupgrade install <first-url> <second-url>\n",
    "  tvupgrade console-run <wait> <command-line>\n",
    "  tvupgrade shell-run <file> <verb> <parameters> <wait>\n",
    "  tvupgrade os\n",
    "  tvupgrade os-name <id>\n",
    "  tvupgrade os-id <name>\n",
    "  tvupgrade scanner-path\n",
    "  tvupgrade trust\n",
    "  tvupgrade untrust\n",
    "  tvupgrade grant <path> [<account> <mask>]\n",
    "  tvupgrade grant-preview <sddl> <account> <mask> file|dir\n",
    "  tvupgrade signature <file>\n",
    "  tvupgrade log [--file <path>] [--tail <n>] [--thread <hex>] [--op <name>] [--since <hh:mm:ss>] [--follow]\n",
    "  tvupgrade help\n",
    "  tvupgrade --version\n",
};

// A fixed seed gives the same bytes on every run; each byte is the low eight bits of one draw.
std::string RandomBytes(std::size_t count, unsigned seed) {
  std::mt19937 generator(seed);
  std::string bytes(count, '\0');
  for (char& byte : bytes) byte = static_cast<char>(generator() & 0xFF);
  return bytes;
}


// The CRC-32 register run over `bytes` from 0 without the final inversion: the part of the
// CRC-32 that is linear in the data, so that two inputs of equal length that differ by `delta`
// have CRCs that differ by LinearCrc32(delta).
DWORD LinearCrc32(const BYTE* bytes, std::size_t count) {
  // Starting at 0 with no final inversion makes the result linear: for equal lengths,
  // LinearCrc32(a ^ b) = LinearCrc32(a) ^ LinearCrc32(b), so this value is a delta's effect on the
  // real CRC-32.
  DWORD crc = 0;
  for (std::size_t i = 0; i < count; ++i) {
    crc ^= bytes[i];
    // 0u - (crc & 1u) is all ones when the bit shifted out is 1 and zero otherwise, so the
    // reflected polynomial is applied without a branch; crc = 1 becomes 0xEDB88320.
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return crc;
}

// Changes the eighth byte from the end and the last four so that the CRC-32 stays the same:
// the four are chosen (by elimination over GF(2)) to cancel the change of the eighth.
std::string WithSameCrc32(std::string bytes) {
  // Leading zero bytes keep a register that starts at 0 at 0, so the effect of a delta confined to
  // the last eight bytes can be computed over this window alone.
  constexpr std::size_t kWindow = 8;
  // Only element 0 is set, so the window's first byte is flipped by 0x5A and the others stay zero.
  BYTE change[kWindow] = {0x5A};
  DWORD target = LinearCrc32(change, kWindow);
  // Each of the 32 bits of the last four bytes, and what it does to the CRC.
  std::vector<std::pair<DWORD, DWORD>> basis;  // (effect on the CRC, bits of the last four bytes)
  for (int bit = 0; bit < 32; ++bit) {
    BYTE window[kWindow] = {};
    // Bit n lands in window byte 4 + n / 8 at bit n % 8; for example, bit 10 is bit 2 of
    // window[5], which is the layout written back below.
    window[4 + bit / 8] = static_cast<BYTE>(1u << (bit % 8));
    basis.push_back({LinearCrc32(window, kWindow), 1u << bit});
  }
  DWORD correction = 0;
  // Elimination runs from the highest bit: the chosen row's bit is cleared from all remaining
  // rows, and the target absorbs the row when it holds that bit, so each pivot bit of the target
  // stays cleared.
  for (int pivot = 31; pivot >= 0; --pivot) {
    const DWORD mask = 1u << pivot;
    auto row = std::find_if(basis.begin(), basis.end(), [&](const auto& r) { return (r.first & mask) != 0; });
    if (row == basis.end()) continue;
    const auto chosen = *row;
    basis.erase(row);
    for (auto& other : basis) {
      if (other.first & mask) other = {other.first ^ chosen.first, other.second ^ chosen.second};
    }
    if (target & mask) {
      target ^= chosen.first;
      correction ^= chosen.second;
    }
  }
  // A miss does not stop here; the caller's CRC comparison then fails.
  EXPECT_EQ(target, 0u) << "no correction found";
  const std::size_t at = bytes.size() - kWindow;
  bytes[at] = static_cast<char>(bytes[at] ^ change[0]);
  for (int i = 0; i < 4; ++i) {
    bytes[at + 4 + i] = static_cast<char>(bytes[at + 4 + i] ^ static_cast<char>((correction >> (8 * i)) & 0xFF));
  }
  return bytes;
}

// A missing key or section reads as the empty default.
std::wstring ReadKey(const std::wstring& descriptor, const wchar_t* key) {
  WCHAR value[128] = {};
  ::GetPrivateProfileStringW(L"setup64", key, L"", value, 128, descriptor.c_str());
  return value;
}

// Eight zero-padded upper-case hex digits, so 1048579 gives 00100003.
std::wstring Hex8(DWORD value) {
  WCHAR text[16];
  ::wsprintfW(text, L"%08X", value);
  return text;
}

// Every list has a wrong argument count; each must exit with kUsage, print the full usage to
// standard error and print nothing to standard output.
TEST(Tvupgrade, WrongUsageGivesTheUsageOnStandardError) {
  const ToolFolder tool;
  const std::vector<std::vector<std::wstring>> usages = {
      {},
      {L"help", L"extra"},
      {L"download"},
      {L"download", L"C:\\sp.bin"},
      {L"download", L"C:\\sp.bin", L"http://127.0.0.1:1/a", L"http://127.0.0.1:1/b", L"http://127.0.0.1:1/c"},
      {L"verify", L"C:\\torva.ini"},
      {L"verify", L"C:\\torva.ini", L"C:\\sp.bin", L"extra"},
      {L"publish", L"C:\\sp.bin"},
      {L"status", L"now"},
      {L"install", L"http://127.0.0.1:1/"},
  };
  for (const std::vector<std::wstring>& args : usages) {
    SCOPED_TRACE(testing::PrintToString(args));
    const ToolRun run = tool.Run(args);
    EXPECT_EQ(run.exitCode, kUsage);
    EXPECT_TRUE(run.err.starts_with(kUsageHead)) << run.err;
    for (const char* line : kUsageLines) EXPECT_NE(run.err.find(line), std::string::npos) << line;
    EXPECT_EQ(run.out, "");
  }
}

// Each test starts after a successful publish of 1048579 random bytes into a descriptor that
// already holds a [setup32] section.
class PublishedFile : public testing::Test {
 protected:
  void SetUp() override {
    tool_.folder().WriteFile(L"SP64_702.exe", bytes_);
    // Other sections of the descriptor are kept.
    tool_.folder().WriteFile(L"torva.ini", "[setup32]\r\nfile=SP32_702.exe\r\n");
    const ToolRun run = tool_.Run({L"publish", file_, descriptor_});
    // ASSERT ends the test if publishing failed and shows the tool's standard output.
    ASSERT_EQ(run.exitCode, 0u) << run.out;
    EXPECT_EQ(run.out, "published " + Utf8(file_) + " in " + Utf8(descriptor_) + "\n");
  }

  // Declared first, so it is built before file_ and descriptor_, which take their paths from its
  // folder.
  const ToolFolder tool_;
  const std::string bytes_ = RandomBytes(1024 * 1024 + 3, 3);
  const std::wstring file_ = tool_.folder() / L"SP64_702.exe";
  const std::wstring descriptor_ = tool_.folder() / L"torva.ini";
};

TEST_F(PublishedFile, DescriptorNamesTheFileAndItsChecksums) {
  EXPECT_EQ(ReadKey(descriptor_, L"file"), L"SP64_702.exe");
  // The length is given as eight hex digits, here 00100003; checksum1 gives the CRC-32 in the same
  // form, and checksum2 is compared with the MD5 text.
  EXPECT_EQ(ReadKey(descriptor_, L"filelength"), Hex8(static_cast<DWORD>(bytes_.size())));
  EXPECT_EQ(ReadKey(descriptor_, L"checksum1"), Hex8(torvane::test::SystemCrc32(bytes_)));
  EXPECT_EQ(Utf8(ReadKey(descriptor_, L"checksum2")), torvane::test::SystemMd5(bytes_));
  // The [setup32] section must survive publishing.
  WCHAR kept[64] = {};
  ::GetPrivateProfileStringW(L"setup32", L"file", L"", kept, 64, descriptor_.c_str());
  EXPECT_STREQ(kept, L"SP32_702.exe");

  const ToolRun run = tool_.Run({L"verify", descriptor_, file_});
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(run.out, Utf8(file_) + " matches " + Utf8(descriptor_) + "\n");
}

TEST_F(PublishedFile, VerifyNamesWhatDiffers) {
  const std::string sameCrc = WithSameCrc32(bytes_);
  // Without equal CRCs and different bytes, the 607 case would never reach the MD5 check.
  ASSERT_EQ(torvane::test::SystemCrc32(sameCrc), torvane::test::SystemCrc32(bytes_));
  ASSERT_NE(sameCrc, bytes_);
  std::string oneByteChanged = bytes_;
  // A single flipped bit keeps the length and always changes the CRC-32.
  oneByteChanged[bytes_.size() / 2] = static_cast<char>(oneByteChanged[bytes_.size() / 2] ^ 0x01);

  const struct {
    const char* name;
    std::optional<std::string> bytes;  // none: no file at all
    DWORD exitCode;
    const char* meaning;
  } cases[] = {
      {"one byte changed", oneByteChanged, 605, "the file's CRC-32 differs from the descriptor's"},
      {"one byte fewer", bytes_.substr(0, bytes_.size() - 1), 603, "the file's length differs from the descriptor's"},
      {"bytes changed so that the CRC-32 stays", sameCrc, 607, "the file's MD5 differs from the descriptor's"},
      {"no file", std::nullopt, 602, "the file does not open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::wstring copy = tool_.folder() / L"copy.exe";
    ::DeleteFileW(copy.c_str());
    if (c.bytes) tool_.folder().WriteFile(L"copy.exe", *c.bytes);

    const ToolRun run = tool_.Run({L"verify", descriptor_, copy});
    // The codes show the order of the checks: a shorter file gives 603, not 605, so length comes
    // before CRC-32; a changed byte gives 605, not 607, so CRC-32 comes before MD5.
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, "verifying " + Utf8(copy) + " against " + Utf8(descriptor_) + ": error " +
                           std::to_string(c.exitCode) + " (" + c.meaning + ")\n");
  }
}

TEST(Tvupgrade, FailuresOfVerifyAndPublish) {
  const ToolFolder tool;
  const std::wstring missing = tool.folder() / L"missing.exe";
  const std::wstring descriptor = tool.folder() / L"torva.ini";
  tool.folder().WriteFile(L"torva.ini", "[setup32]\r\nfile=SP32_702.exe\r\n");
  // The file exists, so only the descriptor, which lacks a [setup64] section, can make verify
  // fail.
  tool.folder().WriteFile(L"sp.exe", "x");

  const struct {
    const char* name;
    std::vector<std::wstring> args;
    DWORD exitCode;
    std::string out;
  } cases[] = {
      {"publish of a missing file writes no code", {L"publish", missing, descriptor}, kFailureWithoutCode,
       "publish: the service-pack file cannot be read\n"},
      {"verify against a descriptor without the section", {L"verify", descriptor, tool.folder() / L"sp.exe"}, 591,
       "reading descriptor " + Utf8(descriptor) +
           ": error 591 (a descriptor key is missing, unreadable or names no plain file)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = tool.Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
  }
}

TEST(Tvupgrade, DownloadExitCodes) {
  const ToolFolder tool;
  const torvane::test::BuildServer server;
  ASSERT_TRUE(server.running());
  const std::string served = RandomBytes(64 * 1024 + 1, 5);
  server.root().WriteFile(L"sp.bin", served);
  // Each case's first URL uses this port; the 581 case shows that it delivers nothing.
  const torvane::test::RefusingPort refusing;
  const std::wstring refused = L"http://127.0.0.1:" + std::to_wstring(refusing.port()) + L"/sp.bin";
  const std::wstring target = tool.folder() / L"sp.bin";

  const struct {
    const char* name;
    std::vector<std::wstring> args;
    DWORD exitCode;
    std::string out;
  } cases[] = {
      {"no URL delivers", {L"download", target, refused}, 581,
       "download of " + Utf8(target) + ": error 581 (no URL delivered the file); logging is off (no folder c:\\logs)\n"},
      {"the second URL delivers", {L"download", target, refused, server.Url(L"sp.bin")}, 0,
       "downloaded " + Utf8(target) + "\n"},
  };
  // The cases run in order, so the failing download meets no file left by the successful one.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const ToolRun run = tool.Run(c.args);
    EXPECT_EQ(run.exitCode, c.exitCode);
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(run.err, "");
    // The target exists exactly when the exit code is 0.
    EXPECT_EQ(torvane::test::FileExists(target), c.exitCode == 0);
  }
  // EXPECT_TRUE on == checks all 65537 bytes without printing both buffers on a mismatch.
  EXPECT_TRUE(torvane::test::ReadFileBytes(target) == served);
}

}  // namespace
