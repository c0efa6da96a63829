// "tarnmisc.dll": the proxy record filled through the caller's own declaration of its layout
// (upgrade/proxy_settings.h), so a disagreement between the two shows here.
#include "tests/standins/standin_folder.h"
#include "tests/support/child_process.h"
#include "upgrade/product_libraries.h"
#include "upgrade/proxy_settings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace {

using torvane::test::Export;
using torvane::test::SelfFileName;
using torvane::test::Utf8;
using torvane::test::StandinFolder;
using Lines = std::vector<std::string>;

using ReadProxySettingsFunction = decltype(::ReadProxySettings);
// ReadProxySettings is reached by ordinal 8; the first test checks that no export of that name
// exists.
const char* const kReadProxySettingsOrdinal = MAKEINTRESOURCEA(8);

class TarnmiscTest : public testing::Test {
 protected:
  ReadProxySettingsFunction* Load(const std::string& settings) {
    standins_.folder().WriteFile(L"tarnmisc.standin.ini", "[tarnmisc]\r\n" + settings);
    return Export<ReadProxySettingsFunction>(standins_.Load(L"tarnmisc.dll"), kReadProxySettingsOrdinal);
  }
  Lines Journal() const { return standins_.Journal(L"tarnmisc.journal"); }
  std::string Caller() const { return " caller=" + Utf8(SelfFileName()); }

  StandinFolder standins_;
};

TEST_F(TarnmiscTest, ExportsOrdinalEightWithoutName) {
  const HMODULE tarnmisc = standins_.Load(L"tarnmisc.dll");
  EXPECT_NE(Export<ReadProxySettingsFunction>(tarnmisc, kReadProxySettingsOrdinal), nullptr);
  EXPECT_EQ(Export<ReadProxySettingsFunction>(tarnmisc, "ReadProxySettings"), nullptr);
}

TEST_F(TarnmiscTest, FillsEveryFieldAtItsOffset) {
  // 73616 is 65536 + 8080, so only the low 16 bits of the port give 8080.
  auto* readProxySettings =
      Load("use_proxy=1\r\nserver=localhost\r\nport=73616\r\nuser=tvuser\r\npassword=tv pass\r\n");
  ASSERT_NE(readProxySettings, nullptr);
  ProxySettings settings;
  ASSERT_TRUE(readProxySettings(&settings));
  EXPECT_EQ(settings.bUseProxy, 1);
  EXPECT_EQ(settings.bReserved, 0);
  EXPECT_STREQ(settings.szServer, L"localhost");
  EXPECT_EQ(settings.dwPort, 73616u) << "written whole; the caller uses the low 16 bits (8080)";
  EXPECT_STREQ(settings.szUser, L"tvuser");
  EXPECT_STREQ(settings.szPassword, L"tv pass");
  EXPECT_EQ(settings.bTrailing, 0);
  EXPECT_EQ(Journal(), Lines{"ReadProxySettings zeroed=1 result=1 use_proxy=1 server=localhost port=73616 "
                             "user=tvuser password=tv pass" + Caller()});
}

TEST_F(TarnmiscTest, ServerFieldWithoutTerminator) {
  auto* readProxySettings = Load("use_proxy=1\r\nserver_unterminated=1\r\nport=8080\r\n");
  ASSERT_NE(readProxySettings, nullptr);
  ProxySettings settings;
  ASSERT_TRUE(readProxySettings(&settings));
  // Compares the whole capacity as a counted string, since no terminator marks the end of the
  // field.
  EXPECT_EQ(std::wstring(settings.szServer, ProxyServerCapacity), std::wstring(ProxyServerCapacity, L'S'));
  EXPECT_EQ(settings.dwPort, 8080u) << "the field after the server is intact";
  EXPECT_EQ(Journal(), Lines{"ReadProxySettings zeroed=1 result=1 use_proxy=1 server=!unterminated port=8080 "
                             "user= password=" + Caller()});
}

TEST_F(TarnmiscTest, FailsWithoutTouchingTheRecord) {
  // fails=1 makes the call return false even though other settings are given, and the record must
  // keep its all-zero bytes.
  auto* readProxySettings = Load("fails=1\r\nuse_proxy=1\r\nserver=localhost\r\n");
  ASSERT_NE(readProxySettings, nullptr);
  ProxySettings settings;
  EXPECT_FALSE(readProxySettings(&settings));
  const ProxySettings zero;
  EXPECT_EQ(std::memcmp(&settings, &zero, sizeof(settings)), 0);
  // A null record is refused as well; its journal line shows record=(null) and contract=broken
  // instead of zeroed.
  EXPECT_FALSE(readProxySettings(nullptr));
  EXPECT_EQ(Journal(), (Lines{"ReadProxySettings zeroed=1 result=0" + Caller(),
                              "ReadProxySettings record=(null) result=0 contract=broken" + Caller()}));
}

// The caller must zero the record; the journal tells whether it did.
TEST_F(TarnmiscTest, JournalsARecordThatWasNotZeroed) {
  // use_proxy=7 comes back as 7: the value is passed through as it is, not reduced to 0 or 1.
  auto* readProxySettings = Load("use_proxy=7\r\n");
  ASSERT_NE(readProxySettings, nullptr);
  ProxySettings settings;
  // A nonzero byte left in the record makes the journal report zeroed=0, yet after the call the
  // expectations below require the byte to read 0 again.
  settings.bTrailing = 1;
  ASSERT_TRUE(readProxySettings(&settings));
  EXPECT_EQ(settings.bUseProxy, 7);
  EXPECT_EQ(settings.bTrailing, 0);
  EXPECT_EQ(Journal(), Lines{"ReadProxySettings zeroed=0 result=1 use_proxy=7 server= port=0 user= password=" + Caller()});
}

// A user or password field without a terminator: the field is filled to its end and the fields
// around it stay intact.
struct UnterminatedField {
  const char* name;
  const char* setting;
  // Reads the field's whole capacity as a counted string.
  std::wstring (*field)(const ProxySettings&);
  // Written as 256 rather than taken from the capacity constant, so a change to the declared
  // capacity shows up as a length mismatch.
  std::size_t units;
  wchar_t unit;
  const char* journal;  // the journal line's fields from "server=" on
};

void PrintTo(const UnterminatedField& c, std::ostream* out) { *out << c.name; }

class TarnmiscUnterminatedTest : public TarnmiscTest, public testing::WithParamInterface<UnterminatedField> {};

TEST_P(TarnmiscUnterminatedTest, FillsTheWholeField) {
  const UnterminatedField& c = GetParam();
  auto* readProxySettings =
      Load(std::string("use_proxy=1\r\nserver=localhost\r\nport=8080\r\nuser=u\r\npassword=p\r\n") + c.setting + "=1\r\n");
  ASSERT_NE(readProxySettings, nullptr);
  ProxySettings settings;
  ASSERT_TRUE(readProxySettings(&settings));
  EXPECT_EQ(c.field(settings), std::wstring(c.units, c.unit));
  EXPECT_STREQ(settings.szServer, L"localhost");
  EXPECT_EQ(settings.dwPort, 8080u);
  EXPECT_EQ(settings.bTrailing, 0) << "the byte after the record's last field is intact";
  EXPECT_EQ(Journal(), Lines{std::string("ReadProxySettings zeroed=1 result=1 use_proxy=1 ") + c.journal + Caller()});
}

// User fills its field with 'U' and Password fills its field with 'P'; each journal line shows the
// other field with its normal value.
const UnterminatedField kUnterminatedFields[] = {
    {"User", "user_unterminated",
     [](const ProxySettings& s) { return std::wstring(s.szUser, ProxyUserCapacity); }, 256, L'U',
     "server=localhost port=8080 user=!unterminated password=p"},
    {"Password", "password_unterminated",
     [](const ProxySettings& s) { return std::wstring(s.szPassword, ProxyPasswordCapacity); }, 256, L'P',
     "server=localhost port=8080 user=u password=!unterminated"},
};

// Names the instances after the field, as in
// Fields/TarnmiscUnterminatedTest.FillsTheWholeField/User.
INSTANTIATE_TEST_SUITE_P(Fields, TarnmiscUnterminatedTest, testing::ValuesIn(kUnterminatedFields),
                         [](const testing::TestParamInfo<UnterminatedField>& item) { return std::string(item.param.name); });

}  // namespace
