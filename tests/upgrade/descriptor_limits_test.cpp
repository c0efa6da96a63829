// A descriptor path or section of more than 511 characters is refused with 590, never cut: each
// case is built so that its first 511 characters would name a readable descriptor, which a cut
// would then read.
#include "upgrade/descriptor.h"

#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"
#include "upgrade/upgrade_errors.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using torvane::test::LogEntry;

constexpr DWORD kUntouched = 0xDEADBEEF;
constexpr std::size_t kLongest = 511;  // characters a path or a section may have

// The section name that fills the limit.
const std::string kLongSection(kLongest, 'S');

struct LimitCase {
  const char* name;
  std::size_t pathLength;     // the descriptor path, padded with trailing blanks (Windows drops them)
  std::size_t sectionLength;  // kLongSection, cut or padded with 'S'
  bool accepted;
};

void PrintTo(const LimitCase& c, std::ostream* out) { *out << c.name; }

class DescriptorLimitTest : public testing::TestWithParam<LimitCase> {
 protected:
  torvane::test::LogFolder logFolder_;
  torvane::test::TempFolder folder_;
};

TEST_P(DescriptorLimitTest, LongerThan511IsRefusedNotCut) {
  const LimitCase& c = GetParam();
  folder_.WriteFile(L"torva.ini", "[setup64]\r\nfile=sp.exe\r\nfilelength=10\r\nchecksum1=1A2B3C4D\r\n"
                                  "checksum2=0123456789abcdef0123456789abcdef\r\n[" +
                                      kLongSection +
                                      "]\r\nfile=sp.exe\r\nfilelength=10\r\nchecksum1=1A2B3C4D\r\n"
                                      "checksum2=0123456789abcdef0123456789abcdef\r\n");
  std::wstring path = folder_ / L"torva.ini";
  if (c.pathLength > path.size()) path.append(c.pathLength - path.size(), L' ');
  ASSERT_EQ(path.size(), c.pathLength == 0 ? path.size() : c.pathLength);
  const std::wstring section = c.sectionLength == 0 ? L"setup64" : std::wstring(c.sectionLength, L'S');

  ServicePackInfo info{};
  DWORD code = kUntouched;
  EXPECT_EQ(GetServicePackName(path.c_str(), section.c_str(), &info, &code), c.accepted);
  const std::wstring function = L"GetServicePackName";
  if (c.accepted) {
    EXPECT_EQ(code, kUntouched);
    EXPECT_STREQ(info.szFileName, L"sp.exe");
    EXPECT_EQ(torvane::test::ReadLogEntries(), (std::vector<LogEntry>{{function, L"start."}, {function, L"end."}}));
  } else {
    EXPECT_EQ(code, UpgradeErrorDescriptorInvalidParameters);
    EXPECT_STREQ(info.szFileName, L"") << "nothing is read";
    EXPECT_EQ(torvane::test::ReadLogEntries(),
              (std::vector<LogEntry>{{function, L"start."}, {function, L"Invalid Parameters."}}));
  }
}

const LimitCase kLimitCases[] = {
    {"PathOf511", kLongest, 0, true},
    {"PathOf512", kLongest + 1, 0, false},
    {"PathOf600", 600, 0, false},
    {"SectionOf511", 0, kLongest, true},
    {"SectionOf512", 0, kLongest + 1, false},
};

INSTANTIATE_TEST_SUITE_P(Limits, DescriptorLimitTest, testing::ValuesIn(kLimitCases),
                         [](const testing::TestParamInfo<LimitCase>& item) { return std::string(item.param.name); });

}  // namespace
