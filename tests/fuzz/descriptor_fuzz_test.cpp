// The service-pack descriptor: real files in ANSI and in UTF-16 with and without a byte-order
// mark, lines of 10,000 characters, repeated sections and keys, values in every form of
// hexadecimal, byte-level mutations and pure random bytes. The path and section arguments, the
// record and the error code end right before a no-access page.
#include "upgrade/descriptor.h"

#include "tests/fuzz/fuzz_engine.h"
#include "tests/fuzz/fuzz_text.h"
#include "tests/support/narrow_text.h"
#include "tests/support/guarded_buffer.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace {

using torvane::fuzz::MutateBytes;
using torvane::fuzz::RandomWideText;
using torvane::fuzz::Rng;
using torvane::fuzz::TerminatedWithin;
using torvane::test::GuardedBuffer;
using torvane::test::TempFolder;
using torvane::test::Utf16Bytes;

constexpr BYTE kCanary = 0xB7;
constexpr DWORD kKeyMissing = 591;
constexpr DWORD kInvalidParameters = 590;
constexpr std::size_t kArgumentLimit = 511;  // longer paths and sections are not used whole

// What a well-formed descriptor holds, as the generator wrote it.
struct CleanValues {
  std::wstring file;
  bool filePlain = true;
  std::wstring length, crc;  // 1 to 8 hexadecimal digits
  std::string md5;           // 32 hexadecimal digits
  int missingKey = 0;        // 1 to 4: that key is left out; 0: all four are there
};

const wchar_t kHexDigits[] = L"0123456789abcdefABCDEF";

std::wstring HexDigits(Rng& rng, std::size_t count) {
  std::wstring digits;
  for (std::size_t i = 0; i < count; ++i) digits.push_back(kHexDigits[rng.Below(22)]);
  return digits;
}

// Hexadecimal values in every form a descriptor might carry.
std::wstring AnyHexValue(Rng& rng) {
  switch (rng.Below(12)) {
    case 0: return HexDigits(rng, rng.Between(1, 8));
    case 1: return L"0x" + HexDigits(rng, rng.Between(0, 10));
    case 2: return L"0X" + HexDigits(rng, rng.Between(1, 8));
    case 3: return L"  \t" + HexDigits(rng, rng.Between(1, 8)) + L"  ";
    case 4: return std::wstring(1, rng.Pick<wchar_t>({L'+', L'-'})) + HexDigits(rng, rng.Between(1, 9));
    case 5: return HexDigits(rng, rng.Between(9, 40));
    case 6: return L"\"" + HexDigits(rng, rng.Between(1, 8)) + L"\"";
    case 7: return HexDigits(rng, 4) + L";" + RandomWideText(rng, 8);
    case 8: return L"";
    case 9: return L"zz" + HexDigits(rng, 3);
    case 10: return std::wstring(rng.Between(1, 12), L'0') + HexDigits(rng, 8);
    default: return RandomWideText(rng, rng.Between(0, 20));
  }
}

std::wstring PlainName(Rng& rng) {
  static const wchar_t kNameUnits[] = L"abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789_-";
  std::wstring name;
  const std::size_t length = rng.Between(1, 40);
  for (std::size_t i = 0; i < length; ++i) name.push_back(kNameUnits[rng.Below(64)]);
  return name + L".exe";
}

// Names that are not plain once the profile reader has trimmed the spaces and quotes around a
// value.
std::wstring NotPlainName(Rng& rng) {
  return rng.Pick<std::wstring>({L"..\\evil.exe", L"C:\\x.exe", L"a/b.exe", L"sp.exe.", L"NUL", L"com1.txt",
                                 L"a:stream", L"x|y", L"a*b", L"..", L"CONOUT$", L"sp\x01.exe"});
}

// A well-formed descriptor: one "setup64" section with the four keys in any order, one maybe
// left out; its text and what it holds.
std::wstring CleanDescriptor(Rng& rng, CleanValues& values) {
  values.filePlain = rng.Chance(5, 6);
  values.file = values.filePlain ? PlainName(rng) : NotPlainName(rng);
  values.length = HexDigits(rng, rng.Between(1, 8));
  values.crc = HexDigits(rng, rng.Between(1, 8));
  for (const wchar_t unit : HexDigits(rng, 32)) values.md5.push_back(static_cast<char>(unit));
  values.missingKey = rng.Chance(1, 4) ? static_cast<int>(rng.Between(1, 4)) : 0;
  std::vector<std::wstring> lines = {L"file=" + values.file, L"filelength=" + values.length,
                                     L"checksum1=" + values.crc,
                                     L"checksum2=" + std::wstring(values.md5.begin(), values.md5.end())};
  if (values.missingKey != 0) lines.erase(lines.begin() + (values.missingKey - 1));
  for (std::size_t i = lines.size(); i > 1; --i) std::swap(lines[i - 1], lines[rng.Below(i)]);
  std::wstring text;
  if (rng.Chance(1, 2)) text += L"[other]\r\nfile=other.exe\r\n";
  text += L"[setup64]\r\n";
  for (const auto& line : lines) text += line + L"\r\n";
  return text;
}

// Anything a descriptor could be made of: repeated sections and keys, lines of 10,000
// characters, values in every form, comments and broken lines.
std::wstring MessyDescriptor(Rng& rng) {
  static const wchar_t* const kKeys[] = {L"file", L"filelength", L"checksum1", L"checksum2", L"FILE", L" file ", L"x"};
  std::wstring text;
  const std::size_t lines = rng.Between(0, 40);
  for (std::size_t i = 0; i < lines; ++i) {
    switch (rng.Below(8)) {
      case 0: text += rng.Pick<std::wstring>({L"[setup64]", L"[SETUP64]", L"[ setup64 ]", L"[setup64", L"[]"}); break;
      case 1: text += L"[" + RandomWideText(rng, rng.Between(0, 30)) + L"]"; break;
      case 2: text += std::wstring(kKeys[rng.Below(7)]) + L"=" + AnyHexValue(rng); break;
      case 3: text += L"file=" + (rng.Chance(1, 2) ? PlainName(rng) : NotPlainName(rng)); break;
      case 4: text += std::wstring(kKeys[rng.Below(7)]) + L"=" + std::wstring(rng.Between(500, 10000), L'A'); break;
      case 5: text += L"checksum2=" + HexDigits(rng, rng.Pick<std::size_t>({0, 31, 32, 33, 49, 50, 200})); break;
      case 6: text += rng.Pick<std::wstring>({L"; comment", L"", L"=", L"novalue", L"  ", L"#x=1"}); break;
      default: text += RandomWideText(rng, rng.Between(0, 60)); break;
    }
    text += rng.Chance(9, 10) ? L"\r\n" : rng.Pick<std::wstring>({L"\n", L"\r", L""});
  }
  return text;
}

// The file's bytes in one of the encodings.
std::string Encode(Rng& rng, const std::wstring& text, bool cleanOnly) {
  const unsigned form = static_cast<unsigned>(cleanOnly ? rng.Below(2) : rng.Below(5));
  switch (form) {
    case 0: {  // ANSI: the low bytes (clean texts are ASCII)
      std::string bytes;
      for (const wchar_t unit : text) bytes.push_back(static_cast<char>(unit & 0xFF));
      return bytes;
    }
    case 1: return "\xFF\xFE" + Utf16Bytes(text);  // UTF-16LE with its byte-order mark
    case 2: return Utf16Bytes(text);                // UTF-16LE without one
    case 3: {                                       // UTF-16BE with its byte-order mark
      std::string bytes = "\xFE\xFF";
      for (const wchar_t unit : text) {
        bytes.push_back(static_cast<char>(unit >> 8));
        bytes.push_back(static_cast<char>(unit & 0xFF));
      }
      return bytes;
    }
    default: {  // UTF-8 with its byte-order mark
      std::string bytes = "\xEF\xBB\xBF";
      const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
      std::string utf8(static_cast<std::size_t>(size), '\0');
      ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), utf8.data(), size, nullptr, nullptr);
      return bytes + utf8;
    }
  }
}

DWORD HexValue(const std::wstring& digits) { return static_cast<DWORD>(std::wcstoul(digits.c_str(), nullptr, 16)); }

// The record after a read: which fields were written, and their content.
struct Outcome {
  bool result = false;
  DWORD error = 0;
  std::vector<BYTE> record;
  bool operator==(const Outcome&) const = default;
};

bool RecordFieldUntouched(const std::vector<BYTE>& record, std::size_t offset, std::size_t size) {
  for (std::size_t i = offset; i < offset + size; ++i) {
    if (record[i] != kCanary) return false;
  }
  return true;
}

class DescriptorFiles {
 public:
  const TempFolder& folder() const { return folder_; }
  std::wstring NextName() { return L"d" + std::to_wstring(++count_) + L".ini"; }

 private:
  TempFolder folder_;
  unsigned count_ = 0;
};

void FuzzOneDescriptor(Rng& rng) {
  static DescriptorFiles files;
  static const GuardedBuffer pathMemory(1200 * sizeof(WCHAR));
  static const GuardedBuffer sectionMemory(1200 * sizeof(WCHAR));
  static const GuardedBuffer recordMemory(sizeof(ServicePackInfo));
  static const GuardedBuffer errorMemory(sizeof(DWORD));

  CleanValues values;
  const unsigned kind = static_cast<unsigned>(rng.Below(4));  // 0 clean, 1 messy, 2 mutated, 3 random bytes
  std::string bytes;
  if (kind == 0) {
    bytes = Encode(rng, CleanDescriptor(rng, values), true);
  } else if (kind == 3) {
    bytes = rng.Bytes(rng.Below(4096));
  } else {
    CleanValues ignored;
    const std::wstring text = rng.Chance(1, 2) ? MessyDescriptor(rng) : CleanDescriptor(rng, ignored) + MessyDescriptor(rng);
    bytes = Encode(rng, text, false);
    if (kind == 2) {
      const std::string other = Encode(rng, CleanDescriptor(rng, ignored), false);
      MutateBytes(rng, bytes, {"[setup64]\r\n", "=", "\r\n", "file=", "0x", "\xFF\xFE", std::string(1, '\0')}, 8, 40000,
                  &other);
    }
  }
  const std::wstring name = files.NextName();
  files.folder().WriteFile(name, bytes);
  // A replayed input shows its bytes, to be kept as a fixed row.
  if (torvane::fuzz::RunOptions().replay) {
    std::fprintf(stderr, "[fuzz] descriptor bytes (hexadecimal): ");
    for (const char byte : bytes) std::fprintf(stderr, "%02X", static_cast<unsigned char>(byte));
    std::fprintf(stderr, "\n");
  }

  // The path: as it is, or padded with ".\" to lengths around the 511 characters used.
  std::wstring path = files.folder() / name;
  bool longPath = false;
  if (rng.Chance(1, 8)) {
    const std::size_t target = rng.LengthNear({511, 512}, 1100);
    const std::wstring folder = files.folder().path();
    std::wstring padded = folder;
    while (padded.size() + 2 + name.size() <= target) padded += L".\\";
    path = padded + name;
    longPath = path.size() > kArgumentLimit;
  }
  std::wstring section = L"setup64";
  if (rng.Chance(1, 8)) {
    section = rng.Chance(1, 2) ? RandomWideText(rng, rng.LengthNear({0, 511, 512}, 1100))
                               : std::wstring(rng.LengthNear({511, 512}, 1100), L'S');
    for (auto& unit : section) {
      if (unit == L'\0') unit = L's';
    }
  }
  const bool normalSection = section == L"setup64";

  auto place = [](const GuardedBuffer& memory, const std::wstring& text) {
    WCHAR* p = memory.PlaceUnits<WCHAR>(text.size() + 1);
    std::memcpy(p, text.c_str(), (text.size() + 1) * sizeof(WCHAR));
    return p;
  };
  Outcome outcomes[2];
  for (Outcome& outcome : outcomes) {
    const WCHAR* pszPath = place(pathMemory, path);
    const WCHAR* pszSection = place(sectionMemory, section);
    auto* info = reinterpret_cast<ServicePackInfo*>(recordMemory.PlaceFilled(sizeof(ServicePackInfo), kCanary));
    auto* error = reinterpret_cast<DWORD*>(errorMemory.PlaceFilled(sizeof(DWORD), kCanary));
    outcome.result = GetServicePackName(pszPath, pszSection, info, error);
    outcome.error = *error;
    const auto* recordBytes = reinterpret_cast<const BYTE*>(info);
    outcome.record.assign(recordBytes, recordBytes + sizeof(ServicePackInfo));
    // Padding behind the digest text is never written.
    ASSERT_TRUE(RecordFieldUntouched(outcome.record, offsetof(ServicePackInfo, szMd5) + ServicePackMd5TextCapacity,
                                     sizeof(ServicePackInfo) - offsetof(ServicePackInfo, szMd5) -
                                         ServicePackMd5TextCapacity))
        << "written past the digest text";
    const bool fileWritten = !RecordFieldUntouched(outcome.record, 0, sizeof(info->szFileName));
    const bool md5Written = !RecordFieldUntouched(outcome.record, offsetof(ServicePackInfo, szMd5), ServicePackMd5TextCapacity);
    if (outcome.result) {
      ASSERT_EQ(0xB7B7B7B7u, outcome.error) << "a success wrote the error code";
      ASSERT_TRUE(TerminatedWithin(info->szFileName, ServicePackFileNameCapacity));
      ASSERT_TRUE(TerminatedWithin(info->szMd5, ServicePackMd5TextCapacity));
      const std::wstring file(info->szFileName);
      ASSERT_FALSE(file.empty());
      ASSERT_EQ(std::wstring::npos, file.find_first_of(L"<>:\"/\\|?*")) << "not a plain name";
      ASSERT_FALSE(longPath) << "a path longer than 511 characters was used";
    } else {
      ASSERT_TRUE(outcome.error == kKeyMissing || outcome.error == kInvalidParameters) << outcome.error;
      // Fields are stored in order: none after one that was left alone, and a name only when plain.
      if (!fileWritten) {
        ASSERT_TRUE(RecordFieldUntouched(outcome.record, offsetof(ServicePackInfo, dwFileLength), 8))
            << "a field after the refused name was written";
        ASSERT_FALSE(md5Written);
      } else {
        ASSERT_TRUE(TerminatedWithin(info->szFileName, ServicePackFileNameCapacity));
      }
      ASSERT_FALSE(md5Written) << "the digest is the last key: a refusal never stores it";
    }
    if (kind == 0 && normalSection && !longPath) {
      // A well-formed descriptor gives exactly what it holds.
      const bool complete = values.missingKey == 0 && values.filePlain;
      ASSERT_EQ(complete, outcome.result);
      if (!values.filePlain || values.missingKey == 1) {
        ASSERT_FALSE(fileWritten) << "a refused or missing name was stored";
      } else {
        ASSERT_EQ(values.file, std::wstring(info->szFileName));
      }
      if (complete) {
        EXPECT_EQ(HexValue(values.length), info->dwFileLength);
        EXPECT_EQ(HexValue(values.crc), info->dwCrc32);
        EXPECT_EQ(values.md5, std::string(info->szMd5));
      } else {
        EXPECT_EQ(kKeyMissing, outcome.error);
      }
    }
  }
  // Wine's profile reader takes the last unit of a UTF-16 file of odd length from the one byte of
  // the file and one byte beyond it, which varies from read to read: such a file cannot be read
  // the same way twice, by the library or anyone else. The other invariants hold for it.
  const bool readTwiceAlike = bytes.size() % 2 == 0;
  if (readTwiceAlike && !(outcomes[0] == outcomes[1])) {
    std::size_t at = 0;
    while (at < outcomes[0].record.size() && outcomes[0].record[at] == outcomes[1].record[at]) ++at;
    ADD_FAILURE() << "the same descriptor gave another result: " << outcomes[0].result << "/" << outcomes[1].result
                  << ", errors " << outcomes[0].error << "/" << outcomes[1].error << ", records differ from byte "
                  << at << "; path " << path.size() << " units, section " << section.size() << " units, file "
                  << ::testing::PrintToString(bytes);
  }
  ::DeleteFileW((files.folder() / name).c_str());
}

// Inputs that once failed the suite's own expectation: the profile reader trims the spaces and
// the quotes around a value, so these names arrive plain and are taken.
struct FixedDescriptor {
  const char* text;
  const wchar_t* fileName;  // null: refused with 591
};
const FixedDescriptor kFixedDescriptors[] = {
    {"[setup64]\r\nfilelength=ccf\r\nfile=sp.exe \r\nchecksum1=1\r\nchecksum2=dfe8e8bC6E9C3d6a4c2F94F7097d8d25\r\n",
     L"sp.exe"},
    {"[setup64]\r\nfilelength=6888F6\r\nfile=\"q\"\r\nchecksum1=1\r\nchecksum2=2f4B1218abdbfeB68D43F88F63A2aB93\r\n",
     L"q"},
    {"[setup64]\r\nfilelength=1\r\nfile=sp.exe.\r\nchecksum1=1\r\nchecksum2=2f4B1218abdbfeB68D43F88F63A2aB93\r\n",
     nullptr},
};

// A UTF-16 descriptor of odd length once gave two different names in two reads: Wine's profile
// reader makes the last unit from the file's last byte and one byte past it. Whatever that unit
// is, the name is the text before it and that one unit, terminated.
class FuzzDescriptorOddLength : public ::testing::TestWithParam<int> {};

TEST_P(FuzzDescriptorOddLength, LastUnitIsTakenWhole) {
  torvane::fuzz::RunFixedCase("descriptor", [] {
    static const GuardedBuffer recordMemory(sizeof(ServicePackInfo));
    const TempFolder folder;
    const std::string text = "\xFF\xFE" + Utf16Bytes(L"[setup64]\r\nchecksum2=2f4B1218abdbfeB68D43F88F63A2aB93\r\n"
                                                     L"filelength=1\r\nchecksum1=1\r\nfile=sp.ex") + "e";
    folder.WriteFile(L"torva.ini", text);
    for (int read = 0; read < 20; ++read) {
      auto* info = reinterpret_cast<ServicePackInfo*>(recordMemory.PlaceFilled(sizeof(ServicePackInfo), 0));
      DWORD error = 0;
      // No unit ending in the byte 'e' is a separator or a control character: the name is taken.
      ASSERT_TRUE(GetServicePackName((folder / L"torva.ini").c_str(), L"setup64", info, &error)) << error;
      ASSERT_TRUE(TerminatedWithin(info->szFileName, ServicePackFileNameCapacity));
      const std::wstring name = info->szFileName;
      ASSERT_EQ(6u, name.size());
      EXPECT_EQ(L"sp.ex", name.substr(0, 5));
      EXPECT_EQ(L'e', name[5] & 0xFF);
    }
  });
}

// One row, so that it runs among the fixed cases ("Once/...").
INSTANTIATE_TEST_SUITE_P(Once, FuzzDescriptorOddLength, ::testing::Values(0));

class FuzzDescriptorFixed : public ::testing::TestWithParam<FixedDescriptor> {};

TEST_P(FuzzDescriptorFixed, GivesTheTrimmedNameOrRefuses) {
  const FixedDescriptor& row = GetParam();
  torvane::fuzz::RunFixedCase("descriptor", [&] {
    static const GuardedBuffer recordMemory(sizeof(ServicePackInfo));
    const TempFolder folder;
    folder.WriteFile(L"torva.ini", row.text);
    auto* info = reinterpret_cast<ServicePackInfo*>(recordMemory.PlaceFilled(sizeof(ServicePackInfo), 0));
    DWORD error = 0;
    const bool read = GetServicePackName((folder / L"torva.ini").c_str(), L"setup64", info, &error);
    if (row.fileName != nullptr) {
      ASSERT_TRUE(read) << error;
      EXPECT_EQ(std::wstring(row.fileName), std::wstring(info->szFileName));
    } else {
      EXPECT_FALSE(read);
      EXPECT_EQ(kKeyMissing, error);
      EXPECT_EQ(L'\0', info->szFileName[0]);
    }
  });
}

INSTANTIATE_TEST_SUITE_P(Once, FuzzDescriptorFixed, ::testing::ValuesIn(kFixedDescriptors),
                         [](const ::testing::TestParamInfo<FixedDescriptor>& item) {
                           return "row" + std::to_string(item.index);
                         });

TEST(FuzzDescriptor, RandomDescriptorFilesAgainstAGuardPage) {
  torvane::fuzz::RunTarget("descriptor", 2000, &FuzzOneDescriptor);
}

}  // namespace
