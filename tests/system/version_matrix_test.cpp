// Every Windows version that Wine can pretend to be, for real: per setting, a copy of this test
// program and a copy of tvupgrade.exe, each under a name of its own with Wine's per-program
// version set, report what the queries answer there.
#include "system/os_name.h"
#include "system/os_version.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/system/os_name_list.h"
#include "tests/support/program_run.h"
#include "tests/support/key_values.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using torvane::test::ProgramRun;
using torvane::test::TempFolder;
using torvane::test::WineProgramSettings;

// ---------------------------------------------------------------------------------------------
// The child: one line "<query>=<answer>" per query.

std::string Answer(bool answered, unsigned value) {
  // "1 " or "0 " for whether the query succeeded, then the value in decimal: Answer(true, 50042)
  // is "1 50042".
  return std::string(answered ? "1 " : "0 ") + std::to_string(value);
}

// digits is the least number of hex digits: Hex(0x100, 4) gives "0x0100" and Hex(0x1C) gives
// "0x1C".
std::string Hex(unsigned value, int digits = 0) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%0*X", digits, value);
  return text;
}

// The child's queries and ExpectedReport both walk these arrays, so the digit strings in Setting
// follow their order: 11 release values, 8 releases with service packs, 3 service packs.
constexpr int kReleaseValues[] = {-1, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
constexpr int kReleasesWithServicePack[] = {1, 2, 3, 4, 5, 6, 7, 8};
constexpr WORD kServicePacks[] = {0, 2, 3};

// "<ran> <answer>" of a query with a yes/no answer. The answer byte starts as 0xAA, so one that
// is never written shows.
template <typename Query>
std::string AnswerOf(Query query) {
  BYTE answer = 0xAA;
  const bool ran = query(&answer);
  return Answer(ran, answer);
}

// Runs every query in this process, under whatever version Wine gives this copy, and prints one
// line per query. The std::map keeps the keys sorted, 64 in all: 15 single queries, 22 from the
// release loop, 24 release and service-pack pairs and 3 service-pack checks.
int ReportQueries(const std::vector<std::wstring>&) {
  std::map<std::string, std::string> report;
  // info starts zeroed, so the size printed first shows what GetOSVersionInfo itself put there.
  // Every setting expects 284, which is sizeof(OSVERSIONINFOEXW).
  OSVERSIONINFOEXW info{};
  const bool read = GetOSVersionInfo(&info);
  report["GetOSVersionInfo"] = std::string(read ? "1 " : "0 ") + std::to_string(info.dwOSVersionInfoSize) + " " +
                               std::to_string(info.dwMajorVersion) + "." + std::to_string(info.dwMinorVersion) + "." +
                               std::to_string(info.dwBuildNumber) + " platform " + std::to_string(info.dwPlatformId) +
                               " sp " + std::to_string(info.wServicePackMajor) + "." +
                               std::to_string(info.wServicePackMinor) + " suite " + Hex(info.wSuiteMask, 4) +
                               " type " + std::to_string(info.wProductType);
  report["Is64BitOS"] = Is64BitOS() ? "1" : "0";
  DWORD platform = 0;
  const bool platformRead = GetOSPlatform(&platform);
  report["GetOSPlatform"] = Answer(platformRead, platform);
  report["IsWin9xPlatform"] = AnswerOf([](BYTE* p) { return IsWin9xPlatform(p); });
  report["IsNTPlatform"] = AnswerOf([](BYTE* p) { return IsNTPlatform(p); });
  report["IsServerOS"] = AnswerOf([](BYTE* p) { return IsServerOS(p); });
  WORD spMajor = 0;
  WORD spMinor = 0;
  const bool servicePackRead = GetServicePackVersion(&spMajor, &spMinor);
  report["GetServicePackVersion"] =
      std::string(servicePackRead ? "1 " : "0 ") + std::to_string(spMajor) + "." + std::to_string(spMinor);
  DWORD build = 0;
  const bool buildRead = GetOSBuildNumber(&build);
  report["GetOSBuildNumber"] = Answer(buildRead, build);
  DWORD productType = 0;
  const bool productTypeRead = GetOSProductType(&productType);
  report["GetOSProductType"] = std::string(productTypeRead ? "1 " : "0 ") + Hex(productType);
  WindowsRelease release = WindowsRelease10;  // must become 0 when the query fails
  const bool releaseRead = GetWindowsRelease(&release);
  report["GetWindowsRelease"] = Answer(releaseRead, static_cast<unsigned>(release));
  report["IsPAEEnabled"] = AnswerOf([](BYTE* p) { return IsPAEEnabled(p); });
  report["DetectOSNameId"] = std::to_string(DetectOSNameId());
  report["IsWindows2000OrLater"] = AnswerOf([](BYTE* p) { return IsWindows2000OrLater(p); });
  report["IsWindowsXPOrLater"] = AnswerOf([](BYTE* p) { return IsWindowsXPOrLater(p); });
  // IsVistaOrLater has no ran flag, so it is reported as a bare digit.
  report["IsVistaOrLater"] = IsVistaOrLater() ? "1" : "0";
  for (const int r : kReleaseValues) {
    const auto eRelease = static_cast<WindowsRelease>(r);
    report["IsOSVersionEqual(" + std::to_string(r) + ")"] = AnswerOf([=](BYTE* p) { return IsOSVersionEqual(eRelease, p); });
    report["IsOSVersionAtLeast(" + std::to_string(r) + ")"] =
        AnswerOf([=](BYTE* p) { return IsOSVersionAtLeast(eRelease, p); });
  }
  for (const int r : kReleasesWithServicePack) {
    for (const WORD sp : kServicePacks) {
      // This gives keys such as "IsOSVersionLessThan(8,2.0)"; the minor part of the service pack
      // is always 0.
      report["IsOSVersionLessThan(" + std::to_string(r) + "," + std::to_string(sp) + ".0)"] =
          AnswerOf([=](BYTE* p) { return IsOSVersionLessThan(static_cast<WindowsRelease>(r), sp, 0, p); });
    }
  }
  for (const WORD sp : kServicePacks) {
    report["IsServicePackAtLeast(" + std::to_string(sp) + ".0)"] =
        AnswerOf([=](BYTE* p) { return IsServicePackAtLeast(sp, 0, p); });
  }
  // Flushing before the return makes sure the lines reach the output file the parent reads.
  for (const auto& [query, result] : report) std::printf("%s=%s\n", query.c_str(), result.c_str());
  std::fflush(stdout);
  return 0;
}

// Registered under the name the parent passes after --child when it starts its copy of this
// program.
torvane::test::ChildRole reportQueries(L"report-os-queries", &ReportQueries);

// ---------------------------------------------------------------------------------------------
// What Wine 8 reports for each setting (64-bit prefix).

struct Setting {
  const wchar_t* version;  // Wine's name of the setting
  DWORD major, minor, build, platform;
  WORD servicePack;
  BYTE productType;
  WORD suite;
  DWORD osNameId;
  std::optional<int> release;  // nothing: GetWindowsRelease fails
  DWORD productInfo;           // GetOSProductType
  // The yes/no answers, one digit each, written down per setting:
  struct {
    bool server;                     // IsServerOS
    const char* orLater;             // IsWindows2000OrLater, IsWindowsXPOrLater, IsVistaOrLater
    // Digit i belongs to kReleaseValues[i], so the first digit is release -1 and the last is
    // release 9.
    const char* equal;               // IsOSVersionEqual for the releases -1 to 9
    const char* atLeast;             // IsOSVersionAtLeast for the releases -1 to 9
    // Spaces separate the groups, so the digit for release index i and service pack index j sits
    // at 4*i+j. For win10, IsOSVersionLessThan(8, 2.0) is i 7 and j 1, which is index 29, holding
    // '1'.
    const char* lessThan;            // IsOSVersionLessThan: a group of service packs 0, 2, 3 per release 1 to 8
    const char* servicePackAtLeast;  // IsServicePackAtLeast for service packs 0, 2, 3
  } answers;
};

// When Google Test reports a failure, a parameter is printed as its setting name alone.
void PrintTo(const Setting& setting, std::ostream* out) { *out << testing::PrintToString(std::wstring(setting.version)); }

// The fields are in this order: version, major, minor, build, platform, service pack major,
// product type, suite, name id, release, product info, answers. So win10 reads 10.0.18362,
// platform 2, service pack 0, product type 1, suite 0x100, id 50042, release 8, product info 0x1C.
const Setting kSettings[] = {
    {L"win10", 10, 0, 18362, 2, 0, 1, 0x100, 50042, 8, 0x1C,
     {false, "111", "11000000011", "11111111111", "000 000 000 000 000 000 000 011", "100"}},
    {L"win81", 6, 3, 9600, 2, 0, 1, 0x100, 50039, 7, 0x1C,
     {false, "111", "00000000100", "00111111100", "000 000 000 000 000 000 011 111", "100"}},
    {L"win8", 6, 2, 9200, 2, 0, 1, 0x100, 50035, 6, 0x1C,
     {false, "111", "00000001000", "00111111000", "000 000 000 000 000 011 111 111", "100"}},
    // Wine 8.0 swaps the product types of these two.
    {L"win2008r2", 6, 1, 7601, 2, 1, 1, 0x100, 50033, 5, 0x1C,
     {false, "111", "00000010000", "00111110000", "000 000 000 000 011 111 111 111", "100"}},
    {L"win7", 6, 1, 7601, 2, 1, 3, 0x100, 50031, 5, 0x7,
     {true, "111", "00000010000", "00111110000", "000 000 000 000 011 111 111 111", "100"}},
    {L"win2008", 6, 0, 6002, 2, 2, 3, 0x100, 50029, 4, 0x7,
     {true, "111", "00000100000", "00111100000", "000 000 000 001 111 111 111 111", "110"}},
    {L"vista", 6, 0, 6002, 2, 2, 1, 0x100, 50026, 4, 0x1C,
     {false, "111", "00000100000", "00111100000", "000 000 000 001 111 111 111 111", "110"}},
    {L"win2003", 5, 2, 3790, 2, 2, 3, 0x100, 50007, 3, 3,
     {true, "110", "00011000000", "00111000000", "000 001 001 111 111 111 111 111", "110"}},
    {L"winxp64", 5, 2, 3790, 2, 2, 1, 0x100, 50013, 2, 1,
     {false, "110", "00011000000", "00111000000", "000 001 001 111 111 111 111 111", "110"}},
    // The native architecture is AMD64 on every setting, so Wine's XP is named XP x64.
    {L"winxp", 5, 1, 2600, 2, 3, 1, 0x100, 50013, 2, 1,
     {false, "100", "00000000000", "00100000000", "000 111 111 111 111 111 111 111", "111"}},
    {L"win2k", 5, 0, 2195, 2, 4, 1, 0, 50019, 1, 1,
     {false, "100", "00100000000", "00100000000", "000 111 111 111 111 111 111 111", "111"}},
    {L"nt40", 4, 0, 1381, 2, 6, 1, 0, 50020, std::nullopt, 1,
     {false, "000", "00000000000", "00000000000", "111 111 111 111 111 111 111 111", "111"}},
    {L"nt351", 3, 51, 1057, 2, 5, 1, 0, 50027, std::nullopt, 1,
     {false, "000", "00000000000", "00000000000", "111 111 111 111 111 111 111 111", "111"}},
    // The 9x family keeps major and minor in the build number's high word: 4.90.3000 and so on.
    {L"winme", 4, 90, 0x045A0BB8, 1, 0, 0, 0, 50025, std::nullopt, 0,
     {false, "000", "00000000000", "00000000000", "111 111 111 111 111 111 111 111", "100"}},
    {L"win98", 4, 10, 0x040A08AE, 1, 0, 0, 0, 50024, std::nullopt, 0,
     {false, "000", "00000000000", "00000000000", "111 111 111 111 111 111 111 111", "100"}},
    {L"win95", 4, 0, 0x040003B6, 1, 0, 0, 0, 50023, std::nullopt, 0,
     {false, "000", "00000000000", "00000000000", "111 111 111 111 111 111 111 111", "100"}},
    {L"win31", 3, 10, 0, 0, 0, 0, 0, 0, std::nullopt, 0,
     {false, "000", "00000000000", "00000000000", "111 111 111 111 111 111 111 111", "100"}},
    // Names are compared case-sensitively: an unknown name gives Wine's default, Windows 7
    // without suite bits, as no setting at all does.
    {L"WIN10", 6, 1, 7601, 2, 1, 1, 0, 50033, 5, 0x1C,
     {false, "111", "00000010000", "00111110000", "000 000 000 000 011 111 111 111", "100"}},
};

// The answer of a yes/no query as the report shows it: ran, then the digit written down.
std::string Yes(char digit) { return std::string("1 ") + digit; }

// Builds from a Setting the same 64 keys the child prints, each value in the child's format. Every
// query is expected to have run, 64-bit and PAE are expected on every setting, and the service
// pack's minor number is always 0.
std::map<std::string, std::string> ExpectedReport(const Setting& s) {
  std::map<std::string, std::string> report;
  report["GetOSVersionInfo"] = "1 284 " + std::to_string(s.major) + "." + std::to_string(s.minor) + "." +
                               std::to_string(s.build) + " platform " + std::to_string(s.platform) + " sp " +
                               std::to_string(s.servicePack) + ".0 suite " + Hex(s.suite, 4) + " type " +
                               std::to_string(s.productType);
  report["Is64BitOS"] = "1";
  report["GetOSPlatform"] = "1 " + std::to_string(s.platform);
  report["IsWin9xPlatform"] = Yes(s.platform == 1 ? '1' : '0');
  report["IsNTPlatform"] = Yes(s.platform == 2 ? '1' : '0');
  report["IsServerOS"] = Yes(s.answers.server ? '1' : '0');
  report["GetServicePackVersion"] = "1 " + std::to_string(s.servicePack) + ".0";
  // The build is compared in decimal, so winme's 0x045A0BB8 appears as 73010104.
  report["GetOSBuildNumber"] = "1 " + std::to_string(s.build);
  report["GetOSProductType"] = "1 " + Hex(s.productInfo);
  // A failed GetWindowsRelease must report 0, not the WindowsRelease10 the child starts with.
  report["GetWindowsRelease"] = s.release ? "1 " + std::to_string(*s.release) : "0 0";
  report["IsPAEEnabled"] = "1 1";
  report["DetectOSNameId"] = std::to_string(s.osNameId);
  report["IsWindows2000OrLater"] = Yes(s.answers.orLater[0]);
  report["IsWindowsXPOrLater"] = Yes(s.answers.orLater[1]);
  report["IsVistaOrLater"] = std::string(1, s.answers.orLater[2]);
  for (std::size_t i = 0; i < std::size(kReleaseValues); ++i) {
    const std::string r = std::to_string(kReleaseValues[i]);
    report["IsOSVersionEqual(" + r + ")"] = Yes(s.answers.equal[i]);
    report["IsOSVersionAtLeast(" + r + ")"] = Yes(s.answers.atLeast[i]);
  }
  for (std::size_t i = 0; i < std::size(kReleasesWithServicePack); ++i) {
    for (std::size_t j = 0; j < std::size(kServicePacks); ++j) {
      // 4*i+j skips the space after each group of three digits.
      report["IsOSVersionLessThan(" + std::to_string(kReleasesWithServicePack[i]) + "," +
             std::to_string(kServicePacks[j]) + ".0)"] = Yes(s.answers.lessThan[4 * i + j]);
    }
  }
  for (std::size_t j = 0; j < std::size(kServicePacks); ++j) {
    report["IsServicePackAtLeast(" + std::to_string(kServicePacks[j]) + ".0)"] = Yes(s.answers.servicePackAtLeast[j]);
  }
  return report;
}

// Keeps each wide character's low byte. The known names and the setting names are plain ASCII, for
// which this gives the same text.
std::string Narrow(const wchar_t* text) {
  std::string narrow;
  for (; *text != L'\0'; ++text) narrow += static_cast<char>(*text);
  return narrow;
}

// The five lines of "tvupgrade os" for a setting: name and id, version, release, product type with
// the server answer, then 64-bit and PAE. For win10 the first line is "os: Windows 10 64 bit
// (50042)".
std::string ExpectedToolOutput(const Setting& s) {
  // win31's id 0 is not in the list, so its first line is "os: not recognised (0)".
  const wchar_t* name = torvane::test::KnownOSNameOf(s.osNameId);
  std::string output = name != nullptr ? "os: " + Narrow(name) + " (" + std::to_string(s.osNameId) + ")\n"
                                       : "os: not recognised (0)\n";
  output += "version: " + std::to_string(s.major) + "." + std::to_string(s.minor) + "." + std::to_string(s.build) +
            " platform " + std::to_string(s.platform) + " service pack " + std::to_string(s.servicePack) + ".0\n";
  output += s.release ? "release: " + std::to_string(*s.release) + "\n" : "release: none\n";
  output += "product type: " + Hex(s.productInfo) + " server: " +
            (s.answers.server ? "yes" : "no") + "\n";
  output += "64-bit: yes pae: yes\n";
  return output;
}

// ---------------------------------------------------------------------------------------------

class VersionMatrixTest : public testing::TestWithParam<Setting> {};

// Each setting gets its own copies of this program and of tvupgrade.exe, both set to that version
// and run at the same time. The test then checks every expected key and its value, that there are
// no extra keys, and the tool's output whole.
TEST_P(VersionMatrixTest, QueriesAndToolAnswerAsWineReports) {
  const Setting& setting = GetParam();
  TempFolder folder;
  // Names of their own: the AppDefaults key is chosen by the program's file name.
  wchar_t unique[32];
  // The low 16 bits of the process id as four hex digits, then the setting name. Process id
  // 0x1234AB with win10 gives "34ABwin10", so the copies are osq34ABwin10.exe and
  // tvu34ABwin10.exe.
  std::swprintf(unique, 32, L"%04X%s", static_cast<unsigned>(::GetCurrentProcessId() & 0xFFFF), setting.version);
  const std::wstring testCopy = std::wstring(L"osq") + unique + L".exe";
  const std::wstring toolCopy = std::wstring(L"tvu") + unique + L".exe";
  torvane::test::CopyTestProgramInto(folder.path(), testCopy);
  torvane::test::CopyFromBin(folder.path(), L"tvupgrade.exe", toolCopy);

  {
    // The settings live for this block only; the checks after it expect their destruction to have
    // removed both programs' entries.
    const WineProgramSettings testSettings(testCopy);
    const WineProgramSettings toolSettings(toolCopy);
    // A failed setting stops the test before either program starts.
    ASSERT_TRUE(testSettings.SetVersion(setting.version));
    ASSERT_TRUE(toolSettings.SetVersion(setting.version));
    // Both programs are started before either is waited for, so they run side by side.
    ProgramRun queries(torvane::test::Quote(folder / testCopy) + L" --child report-os-queries", folder.path(),
                       folder / L"queries.txt");
    ProgramRun tool(torvane::test::Quote(folder / toolCopy) + L" os", folder.path(), folder / L"tool.txt");
    // Each program is expected to exit with 0. Waiting first also means their output files are
    // complete when read.
    EXPECT_EQ(queries.Wait(), 0u);
    EXPECT_EQ(tool.Wait(), 0u);

    const std::map<std::string, std::string> expected = ExpectedReport(setting);
    const std::map<std::string, std::string> actual = torvane::test::ParseKeyValues(queries.Output());
    for (const auto& [query, answer] : expected) {
      const auto found = actual.find(query);
      // A missing key is reported, and the remaining keys are still compared.
      if (found == actual.end()) {
        ADD_FAILURE() << query << " not reported";
        continue;
      }
      EXPECT_EQ(found->second, answer) << query;
    }
    // With every expected key found, equal sizes mean the child printed no key beyond them.
    EXPECT_EQ(actual.size(), expected.size());
    EXPECT_EQ(tool.Output(), ExpectedToolOutput(setting));
  }
  EXPECT_FALSE(WineProgramSettings::Exist(testCopy));
  EXPECT_FALSE(WineProgramSettings::Exist(toolCopy));
}

// One test per row of kSettings, named after its setting, for example
// WineSettings/VersionMatrixTest.QueriesAndToolAnswerAsWineReports/win10. Google Test allows only
// letters, digits and underscores in these names, and the ASCII setting names keep to that.
INSTANTIATE_TEST_SUITE_P(WineSettings, VersionMatrixTest, testing::ValuesIn(kSettings),
                         [](const testing::TestParamInfo<Setting>& param) { return Narrow(param.param.version); });

}  // namespace
