/*
 * Drives GetServicePackName against real descriptor files in a temporary folder, checking its
 * result, the error code it writes, every field of the ServicePackInfo record and the log lines it
 * leaves. DescriptorFixture gives each test a fresh log folder and a temp folder. Table-driven
 * suites cover descriptors as they may arrive, names that must be refused and names that must
 * still pass. Two plain tests cover absent arguments. Each check reads the log after the single
 * call under test, so a case never depends on another's log.
 */
#include "upgrade/descriptor.h"

#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"
#include "upgrade/upgrade_errors.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <vector>

namespace {

using torvane::test::LogEntry;

// Sentinel placed in the code before each call; a successful call must leave it unchanged.
constexpr DWORD kUntouched = 0xDEADBEEF;
constexpr const wchar_t* kFunction = L"GetServicePackName";
constexpr const char* kName = "SP64_100.exe";
constexpr const char* kMd5 = "0123456789abcdef0123456789abcdef";
constexpr const char* kMd5Upper = "0123456789ABCDEF0123456789ABCDEF";
// The one log line written when the file value is not a plain name.
constexpr const wchar_t* kNotPlain = L"file is not a plain file name.";

// One "setup64" section as the build server publishes it; a null value leaves its key out.
std::string Section(const char* file, const char* length, const char* crc, const char* md5,
                    const char* section = "setup64") {
  // A null argument omits the key, while an empty string writes "key=" with an empty value; the
  // two give different cases below.
  std::string text = std::string("[") + section + "]\r\n";
  if (file != nullptr) text += std::string("file=") + file + "\r\n";
  if (length != nullptr) text += std::string("filelength=") + length + "\r\n";
  if (crc != nullptr) text += std::string("checksum1=") + crc + "\r\n";
  if (md5 != nullptr) text += std::string("checksum2=") + md5 + "\r\n";
  return text;
}

// The key failure text of `number`; the error number is left open where Wine gives no
// meaningful one (it reports 0 for a missing section or key).
std::wstring KeyFailure(int number, std::optional<int> error = std::nullopt) {
  // The number is the failing key's position: 1 file, 2 filelength, 3 checksum1, 4 checksum2.
  // KeyFailure(1, 2) gives "GetPrivateProfileString failed 1 - errorcode(2).", and without an
  // error the "*" is matched by ExpectLog.
  return L"GetPrivateProfileString failed " + std::to_wstring(number) + L" - errorcode(" +
         (error ? std::to_wstring(*error) : std::wstring(L"*")) + L").";
}

// Compares the lines character for character; a "*" in an expected line stands for a signed
// decimal number.
void ExpectLog(const std::vector<LogEntry>& expected) {
  const std::vector<LogEntry> actual = torvane::test::ReadLogEntries();
  // The size is asserted first so the loop below never indexes past either vector.
  ASSERT_EQ(actual.size(), expected.size()) << testing::PrintToString(actual);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(actual[i].function, expected[i].function);
    const std::wstring& pattern = expected[i].message;
    // Only the first "*" is a wildcard; any later one in the pattern must appear literally in the
    // suffix.
    const std::size_t star = pattern.find(L'*');
    if (star == std::wstring::npos) {
      EXPECT_EQ(actual[i].message, pattern);
    } else {
      const std::wstring& message = actual[i].message;
      const std::wstring prefix = pattern.substr(0, star);
      const std::wstring suffix = pattern.substr(star + 1);
      // The part between prefix and suffix must be non-empty and match -?[0-9]+, so
      // "errorcode(*)." accepts "errorcode(-5)." but not "errorcode()." or "errorcode(x).".
      const bool matches = message.size() > prefix.size() + suffix.size() && message.starts_with(prefix) &&
                           message.ends_with(suffix) &&
                           std::regex_match(message.substr(prefix.size(), message.size() - prefix.size() - suffix.size()),
                                            std::wregex(L"-?[0-9]+"));
      EXPECT_TRUE(matches) << testing::PrintToString(message) << " does not match " << testing::PrintToString(pattern);
    }
  }
}

std::vector<LogEntry> SuccessLog() { return {{kFunction, L"start."}, {kFunction, L"end."}}; }
std::vector<LogEntry> FailureLog(const std::wstring& error) { return {{kFunction, L"start."}, {kFunction, error}}; }

// Widens byte by byte, which gives the right text only for ASCII input such as kName300.
std::wstring Widen(const std::string& ascii) { return std::wstring(ascii.begin(), ascii.end()); }

// The values the record should hold; a default Record means the function stored nothing at all.
struct Record {
  std::wstring fileName;
  DWORD fileLength = 0;
  DWORD crc32 = 0;
  std::string md5;
};

void ExpectRecord(const ServicePackInfo& info, const Record& expected) {
  EXPECT_EQ(std::wstring(info.szFileName), expected.fileName);
  EXPECT_EQ(info.dwFileLength, expected.fileLength);
  EXPECT_EQ(info.dwCrc32, expected.crc32);
  EXPECT_EQ(std::string(info.szMd5), expected.md5);
  // The last byte of the MD5 buffer must be NUL, so the text is terminated inside its capacity
  // whatever was read.
  EXPECT_EQ(info.szMd5[ServicePackMd5TextCapacity - 1], '\0');
}

class DescriptorFixture {
 protected:
  torvane::test::LogFolder logFolder_;
  torvane::test::TempFolder folder_;
  // Declared after folder_, so folder_ already exists when this path is built from it.
  std::wstring iniPath_ = folder_ / L"torva.ini";
};

// ---------------------------------------------------------------------------------------------
// Descriptors as the server may send them: result, code, record and log lines.

struct DescriptorCase {
  const char* name;
  std::optional<std::string> ini;  // no descriptor file at all when absent
  bool result;
  // Written code when result is false; kUntouched on success.
  DWORD code;                      // kUntouched: the code must stay as it was
  Record record;
  std::wstring error;              // the error line; empty on success
  const wchar_t* section = L"setup64";
};

void PrintTo(const DescriptorCase& c, std::ostream* out) { *out << c.name; }

class DescriptorTest : public DescriptorFixture, public testing::TestWithParam<DescriptorCase> {};

TEST_P(DescriptorTest, ReadsRecordCodeAndLog) {
  const DescriptorCase& c = GetParam();
  // With no ini the file is never created, which makes the MissingDescriptor case.
  if (c.ini) folder_.WriteFile(L"torva.ini", *c.ini);

  ServicePackInfo info{};
  DWORD code = kUntouched;
  EXPECT_EQ(GetServicePackName(iniPath_.c_str(), c.section, &info, &code), c.result);
  EXPECT_EQ(code, c.code);
  ExpectRecord(info, c.record);
  ExpectLog(c.result ? SuccessLog() : FailureLog(c.error));
}

// 296 'n' plus ".exe" gives a 300-character name; the record keeps its first 259.
const std::string kName300 = std::string(296, 'n') + ".exe";
// 32 + 17 = 49 characters, which with the terminator still fits 50 bytes and is cut to its first
// 32.
const std::string kMd5Of49 = std::string(kMd5) + "0123456789abcdef0";
// 32 + 28 = 60 characters, 61 bytes with the terminator.
const std::string kMd5Of60 = std::string(kMd5) + "0123456789abcdef0123456789ab";
// filelength and checksum1 are read as hex, so "100" becomes 0x100 and "1A2B3C4D" becomes
// 0x1A2B3C4D.
const Record kComplete{L"SP64_100.exe", 0x100, 0x1A2B3C4D, kMd5};

// Hex fields: "0001F4A3" is 0x1F4A3 = 128163, "123456789" stops after eight digits at 0x12345678,
// "0xAB" accepts the prefix, and text without hex digits leaves the field 0. When a key is
// missing, fields read before it stay in the record and later ones stay empty; MissingSection
// writes setup32 but asks for setup64.
const DescriptorCase kDescriptorCases[] = {
    {"Complete", Section(kName, "100", "1A2B3C4D", kMd5), true, kUntouched, kComplete, L""},
    {"SectionChosenByCaller", Section(kName, "100", "1A2B3C4D", kMd5, "setup32") + Section("other.exe", "1", "2", kMd5),
     true, kUntouched, kComplete, L"", L"setup32"},
    {"FullWidthHexValues", Section(kName, "0001F4A3", "FFFFFFFF", kMd5), true, kUntouched,
     {L"SP64_100.exe", 128163, 0xFFFFFFFF, kMd5}, L""},
    {"HexReadToEightDigits", Section(kName, "123456789", "0xAB", kMd5), true, kUntouched,
     {L"SP64_100.exe", 0x12345678, 0xAB, kMd5}, L""},
    {"NoHexDigitsLeaveFieldsAsTheyWere", Section(kName, "zz", "-", kMd5), true, kUntouched, {L"SP64_100.exe", 0, 0, kMd5},
     L""},
    {"MissingDescriptor", std::nullopt, false, UpgradeErrorDescriptorKeyMissing, {}, KeyFailure(1, ERROR_FILE_NOT_FOUND)},
    {"MissingSection", Section(kName, "100", "1A2B3C4D", kMd5, "setup32"), false, UpgradeErrorDescriptorKeyMissing, {},
     KeyFailure(1)},
    {"MissingFile", Section(nullptr, "100", "1A2B3C4D", kMd5), false, UpgradeErrorDescriptorKeyMissing, {}, KeyFailure(1)},
    {"EmptyFile", Section("", "100", "1A2B3C4D", kMd5), false, UpgradeErrorDescriptorKeyMissing, {}, KeyFailure(1)},
    {"MissingFileLength", Section(kName, nullptr, "1A2B3C4D", kMd5), false, UpgradeErrorDescriptorKeyMissing,
     {L"SP64_100.exe", 0, 0, ""}, KeyFailure(2)},
    {"MissingChecksum1", Section(kName, "100", nullptr, kMd5), false, UpgradeErrorDescriptorKeyMissing,
     {L"SP64_100.exe", 0x100, 0, ""}, KeyFailure(3)},
    {"MissingChecksum2", Section(kName, "100", "1A2B3C4D", nullptr), false, UpgradeErrorDescriptorKeyMissing,
     {L"SP64_100.exe", 0x100, 0x1A2B3C4D, ""}, KeyFailure(4)},
    {"EmptyChecksum2", Section(kName, "100", "1A2B3C4D", ""), false, UpgradeErrorDescriptorKeyMissing,
     {L"SP64_100.exe", 0x100, 0x1A2B3C4D, ""}, KeyFailure(4)},
    {"NameOf300KeepsItsFirst259", Section(kName300.c_str(), "100", "1A2B3C4D", kMd5), true, kUntouched,
     {Widen(kName300.substr(0, 259)), 0x100, 0x1A2B3C4D, kMd5}, L""},
    {"UpperCaseMd5KeptAsItIs", Section(kName, "100", "1A2B3C4D", kMd5Upper), true, kUntouched,
     {L"SP64_100.exe", 0x100, 0x1A2B3C4D, kMd5Upper}, L""},
    {"Md5Of49KeepsItsFirst32", Section(kName, "100", "1A2B3C4D", kMd5Of49.c_str()), true, kUntouched, kComplete, L""},
    // 61 bytes do not fit the 50-byte conversion: the text stays empty and can never match.
    {"Md5Of60LeavesTheTextEmpty", Section(kName, "100", "1A2B3C4D", kMd5Of60.c_str()), true, kUntouched,
     {L"SP64_100.exe", 0x100, 0x1A2B3C4D, ""}, L""},
};

INSTANTIATE_TEST_SUITE_P(Descriptors, DescriptorTest, testing::ValuesIn(kDescriptorCases),
                         [](const testing::TestParamInfo<DescriptorCase>& item) { return std::string(item.param.name); });

// ---------------------------------------------------------------------------------------------
// The file name is joined to the module folder, downloaded to, run and deleted there: anything
// but a plain name is refused before it reaches the record.

struct NameCase {
  const char* name;
  // Quotes around the value keep its leading and trailing spaces through the profile reader, as in
  // TrailingSpace.
  std::string value;  // as written after "file=" (quotes keep surrounding spaces)
};

void PrintTo(const NameCase& c, std::ostream* out) { *out << c.name; }

class UnsafeNameTest : public DescriptorFixture, public testing::TestWithParam<NameCase> {};

// A refused name leaves the whole record empty: neither the name nor any later field is stored.
TEST_P(UnsafeNameTest, IsRefusedAndNotStored) {
  folder_.WriteFile(L"torva.ini", Section(GetParam().value.c_str(), "100", "1A2B3C4D", kMd5));

  ServicePackInfo info{};
  DWORD code = kUntouched;
  EXPECT_FALSE(GetServicePackName(iniPath_.c_str(), L"setup64", &info, &code));
  EXPECT_EQ(code, UpgradeErrorDescriptorKeyMissing);
  ExpectRecord(info, {});
  ExpectLog(FailureLog(kNotPlain));
}

// Device names are refused with or without an extension and with a space before the dot, while
// names that merely start with one pass in kPlainNames. Long cases check that the refusal holds
// for the full read value, not only for its first 259 characters.
const NameCase kUnsafeNames[] = {
    {"ParentFolders", "..\\..\\Windows\\System32\\x.dll"},
    {"DrivePath", "C:\\x.exe"},
    {"SharePath", "\\\\server\\share\\x.exe"},
    {"Slash", "a/b"},
    {"Colon", "x:y"},
    {"Stream", "x.exe:stream"},
    {"OtherForbiddenCharacters", "a<b>c|d?e*f.exe"},
    {"DoubleQuoteInside", "a\"b.exe"},
    {"ControlCharacter", "a\x01" "b.exe"},
    {"Nul", "NUL"},
    {"ConWithExtension", "con.txt"},
    {"Com1", "COM1"},
    {"Lpt9WithExtension", "LPT9.log"},
    {"Lpt0", "lpt0"},
    {"AuxSpaceBeforeExtension", "aux .exe"},
    {"ConsoleOutput", "CONOUT$"},
    {"SuperscriptCom", "COM\xB9.exe"},
    {"Dot", "."},
    {"DotDot", ".."},
    {"TrailingDot", "x.exe."},
    {"TrailingSpace", "\"x.exe \""},
    {"ConTrailingSpace", "\"CON \""},
    // Cutting to 259 characters must not turn these into accepted names.
    {"SeparatorBeyondTheCut", std::string(270, 'n') + "\\..\\x.exe"},
    {"CutEndsInDot", std::string(258, 'n') + "." + std::string(40, 'e')},
    {"LongerThanTheReadBuffer", std::string(520, 'n') + "\\..\\x.exe"},
    // The name becomes the last segment of the download URL: these would change the request.
    {"Hash", "sp#1.exe"},
    {"QuestionMark", "sp?.exe"},
    {"Percent", "sp%41.exe"},
};

INSTANTIATE_TEST_SUITE_P(Names, UnsafeNameTest, testing::ValuesIn(kUnsafeNames),
                         [](const testing::TestParamInfo<NameCase>& item) { return std::string(item.param.name); });

// Names that only resemble refused ones stay accepted.
class PlainNameTest : public DescriptorFixture, public testing::TestWithParam<NameCase> {};

TEST_P(PlainNameTest, IsStored) {
  folder_.WriteFile(L"torva.ini", Section(GetParam().value.c_str(), "100", "1A2B3C4D", kMd5));

  ServicePackInfo info{};
  DWORD code = kUntouched;
  EXPECT_TRUE(GetServicePackName(iniPath_.c_str(), L"setup64", &info, &code));
  EXPECT_EQ(code, kUntouched);
  // The expected name is converted from the ANSI code page with the record's capacity, so
  // non-ASCII bytes compare the way the system reads them.
  WCHAR expected[ServicePackFileNameCapacity] = {};
  const std::string& value = GetParam().value;
  // A failed conversion stops the test instead of comparing against an empty string.
  ASSERT_NE(::MultiByteToWideChar(CP_ACP, 0, value.c_str(), -1, expected, ServicePackFileNameCapacity), 0);
  EXPECT_STREQ(info.szFileName, expected);
  ExpectLog(SuccessLog());
}

const NameCase kPlainNames[] = {
    {"DeviceNamePrefix", "CONSOLE.exe"},
    {"Com10", "COM10.exe"},
    {"NulWithSuffix", "nul_x.exe"},
    {"InnerDots", "a..b.exe"},
    {"InnerSpace", "setup 64.exe"},
    {"LeadingDot", ".profile"},
    {"NonAsciiCharacters", "\xE9t\xE9.exe"},
};

INSTANTIATE_TEST_SUITE_P(Names, PlainNameTest, testing::ValuesIn(kPlainNames),
                         [](const testing::TestParamInfo<NameCase>& item) { return std::string(item.param.name); });

// ---------------------------------------------------------------------------------------------
// Absent arguments.

TEST(GetServicePackNameArguments, AbsentArgumentGives590) {
  torvane::test::LogFolder logFolder;
  torvane::test::TempFolder folder;
  folder.WriteFile(L"torva.ini", Section(kName, "100", "1A2B3C4D", kMd5));
  const std::wstring iniPath = folder / L"torva.ini";
  ServicePackInfo info{};

  const struct {
    const char* name;
    LPCWSTR path;
    LPCWSTR section;
    ServicePackInfo* info;
  } cases[] = {
      {"path", nullptr, L"setup64", &info},
      {"section", iniPath.c_str(), nullptr, &info},
      {"record", iniPath.c_str(), L"setup64", nullptr},
  };
  // The log file is deleted before each call so ExpectLog sees only that call's two lines.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ::DeleteFileW(torvane::test::kLogFile);
    DWORD code = kUntouched;
    EXPECT_FALSE(GetServicePackName(c.path, c.section, c.info, &code));
    EXPECT_EQ(code, UpgradeErrorDescriptorInvalidParameters);
    ExpectLog(FailureLog(L"Invalid Parameters."));
  }
  // Neither call that received &info wrote to it, so the record stays fully empty.
  ExpectRecord(info, {});
}

TEST(GetServicePackNameArguments, AbsentCodePointerFailsWithoutCode) {
  torvane::test::LogFolder logFolder;
  torvane::test::TempFolder folder;
  folder.WriteFile(L"torva.ini", Section(kName, "100", "1A2B3C4D", kMd5));
  ServicePackInfo info{};

  // With no code pointer the call still fails, logs that fact and stores no field.
  EXPECT_FALSE(GetServicePackName((folder / L"torva.ini").c_str(), L"setup64", &info, nullptr));
  ExpectRecord(info, {});
  ExpectLog(FailureLog(L"pdwErrorCode is NULL."));
}

}  // namespace
