// "dastrel.dll": ordinals, the client version and its failures, the event-name answers, and the
// journal that the other suites read.
#include "tests/standins/standin_folder.h"
#include "tests/support/child_process.h"
#include "upgrade/product_libraries.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using torvane::test::Export;
using torvane::test::SelfFileName;
using torvane::test::Utf8;
using torvane::test::StandinFolder;
using Lines = std::vector<std::string>;

using GetVersionNumericFunction = decltype(::GetVersionNumeric);
using MapInstallationEventNameFunction = decltype(::MapInstallationEventName);

// Both functions are reached only by ordinal. The first test checks that lookups by name find
// nothing.
const char* const kGetVersionNumericOrdinal = MAKEINTRESOURCEA(20);
const char* const kMapInstallationEventNameOrdinal = MAKEINTRESOURCEA(2);
// kCapacity is the buffer size in WCHARs passed to MapInstallationEventName, which the journal
// logs as capacity=512. kUntouched is placed in outputs to show that a call left them alone.
constexpr DWORD kCapacity = 512;
constexpr DWORD kUntouched = 0xDEADBEEF;

TEST(DastrelTest, ExportsOrdinalsTwoAndTwentyWithoutNames) {
  StandinFolder standins;
  const HMODULE dastrel = standins.Load(L"dastrel.dll");
  EXPECT_NE(Export<GetVersionNumericFunction>(dastrel, kGetVersionNumericOrdinal), nullptr);
  EXPECT_NE(Export<MapInstallationEventNameFunction>(dastrel, kMapInstallationEventNameOrdinal), nullptr);
  EXPECT_EQ(Export<GetVersionNumericFunction>(dastrel, "GetVersionNumeric"), nullptr);
  EXPECT_EQ(Export<MapInstallationEventNameFunction>(dastrel, "MapInstallationEventName"), nullptr);
}

struct VersionCase {
  const char* name;
  const char* settings;  // null: no settings file
  DWORD reserved1;
  DWORD reserved2;
  BOOL result;
  BYTE major;  // expected record (0xAA: untouched)
  BYTE minor;
  DWORD error;
  const char* journal;  // before " caller=..."
};

// These cases trace the configured behaviour. With no settings file the version is 7.0. In
// low_byte_only, major=266 (0x10A) keeps only its low byte, 10, and minor=0x0F is read as hex, 15.
// With fails=1 the call returns FALSE, sets error 1627 and leaves the record untouched. A nonzero
// reserved2 is logged as contract=broken and writes neither the record nor the error.
const VersionCase kVersionCases[] = {
    {"defaults", nullptr, 0, 0, TRUE, 7, 0, 0, "GetVersionNumeric reserved1=0 reserved2=0 result=1 major=7 minor=0"},
    {"ansi_client", "major=5\r\nminor=0\r\n", 0, 0, TRUE, 5, 0, 0,
     "GetVersionNumeric reserved1=0 reserved2=0 result=1 major=5 minor=0"},
    {"low_byte_only", "major=266\r\nminor=0x0F\r\n", 0, 0, TRUE, 10, 15, 0,
     "GetVersionNumeric reserved1=0 reserved2=0 result=1 major=10 minor=15"},
    {"fails", "fails=1\r\nmajor=5\r\n", 0, 0, FALSE, 0xAA, 0xAA, 1627,
     "GetVersionNumeric reserved1=0 reserved2=0 result=0 error=1627"},
    {"reserved_not_zero", nullptr, 0, 3, FALSE, 0xAA, 0xAA, kUntouched,
     "GetVersionNumeric reserved1=0 reserved2=3 result=0 contract=broken"},
};

TEST(DastrelTest, GetVersionNumericAnswersAsConfigured) {
  for (const VersionCase& test : kVersionCases) {
    SCOPED_TRACE(test.name);
    // Each case gets its own folder, so no settings file or journal line carries over from the
    // previous case.
    StandinFolder standins;
    if (test.settings != nullptr) standins.folder().WriteFile(L"dastrel.standin.ini", std::string("[dastrel]\r\n") + test.settings);
    auto* getVersionNumeric = Export<GetVersionNumericFunction>(standins.Load(L"dastrel.dll"), kGetVersionNumericOrdinal);
    ASSERT_NE(getVersionNumeric, nullptr);

    ClientVersion version;
    // The 0xAA fill shows which bytes the call wrote. The reserved bytes must keep it in every
    // case.
    std::memset(&version, 0xAA, sizeof(version));
    DWORD error = kUntouched;
    EXPECT_EQ(getVersionNumeric(&version, test.reserved1, test.reserved2, &error), test.result);
    EXPECT_EQ(version.bMajor, test.major);
    EXPECT_EQ(version.bMinor, test.minor);
    EXPECT_EQ(version.bReserved[0], 0xAA) << "the reserved bytes are not written";
    EXPECT_EQ(error, test.error);
    // The journal holds one line per call, ending with the name of the calling module's file.
    EXPECT_EQ(standins.Journal(L"dastrel.journal"), Lines{std::string(test.journal) + " caller=" + Utf8(SelfFileName())});
  }
}

// Either null pointer makes the call return FALSE and write nothing. Each call logs its own
// contract=broken line.
TEST(DastrelTest, GetVersionNumericRefusesNullPointers) {
  StandinFolder standins;
  auto* getVersionNumeric = Export<GetVersionNumericFunction>(standins.Load(L"dastrel.dll"), kGetVersionNumericOrdinal);
  ASSERT_NE(getVersionNumeric, nullptr);
  ClientVersion version{};
  DWORD error = kUntouched;
  EXPECT_FALSE(getVersionNumeric(nullptr, 0, 0, &error));
  EXPECT_FALSE(getVersionNumeric(&version, 0, 0, nullptr));
  EXPECT_EQ(error, kUntouched);
  const std::string broken = "GetVersionNumeric reserved1=0 reserved2=0 result=0 contract=broken caller=" + Utf8(SelfFileName());
  EXPECT_EQ(standins.Journal(L"dastrel.journal"), (Lines{broken, broken}));
}

// One answer per call, in the order of the list; the last one repeats.
TEST(DastrelTest, MapInstallationEventNameAnswersTheListInOrder) {
  // The names list is split on '|', and each call takes the next entry. "-" declines and leaves
  // the buffer untouched. "!unterminated" returns TRUE but fills all 512 characters with 'X' and
  // no terminator, though the journal still logs the entry. The 600-character name is cut to 511
  // characters plus a terminator, and the fifth call repeats it as the last entry.
  const std::wstring longName(600, L'L');
  StandinFolder standins;
  standins.folder().WriteFile(L"dastrel.standin.ini",
                              "[dastrel]\r\nnames=Global\\alpha|-|!unterminated|" + std::string(600, 'L') + "\r\n");
  auto* map = Export<MapInstallationEventNameFunction>(standins.Load(L"dastrel.dll"), kMapInstallationEventNameOrdinal);
  ASSERT_NE(map, nullptr);

  struct Call {
    BOOL result;
    std::wstring mapped;  // the buffer afterwards, read up to its terminator or its end
  };
  const std::wstring untouched(kCapacity - 1, L'u');
  const Call expected[] = {
      {TRUE, L"Global\\alpha"},
      {FALSE, untouched},
      {TRUE, std::wstring(kCapacity, L'X')},
      {TRUE, longName.substr(0, kCapacity - 1)},
      {TRUE, longName.substr(0, kCapacity - 1)},
  };
  for (const Call& call : expected) {
    // Position 511 is pre-terminated, so an untouched buffer reads back as 511 'u'. The extra
    // element past the capacity acts as a guard.
    std::vector<WCHAR> buffer(kCapacity + 1, L'u');
    buffer[kCapacity - 1] = L'\0';
    buffer[kCapacity] = L'!';  // beyond the capacity: never written
    EXPECT_EQ(map(L"Global\\torva", buffer.data(), kCapacity), call.result);
    // wcsnlen is bounded by kCapacity, so the unterminated 'X' case reads exactly 512 characters
    // and stops before the guard.
    EXPECT_EQ(std::wstring(buffer.data(), wcsnlen(buffer.data(), kCapacity)), call.mapped);
    EXPECT_EQ(buffer[kCapacity], L'!');
  }

  const std::string caller = " caller=" + Utf8(SelfFileName());
  const std::string head = "MapInstallationEventName name=Global\\torva capacity=512 ";
  EXPECT_EQ(standins.Journal(L"dastrel.journal"), (Lines{
                                                      head + "result=1 mapped=Global\\alpha" + caller,
                                                      head + "result=0 mapped=-" + caller,
                                                      head + "result=1 mapped=!unterminated" + caller,
                                                      head + "result=1 mapped=" + std::string(511, 'L') + caller,
                                                      head + "result=1 mapped=" + std::string(511, 'L') + caller,
                                                  }));
}

// With no settings file there is no list, so a well-formed call declines and logs mapped=-.
// Capacity 260 and a null name are contract breaks. The buffer keeps "untouched" through all three
// calls.
TEST(DastrelTest, MapInstallationEventNameDeclinesWithoutListAndChecksTheContract) {
  StandinFolder standins;
  auto* map = Export<MapInstallationEventNameFunction>(standins.Load(L"dastrel.dll"), kMapInstallationEventNameOrdinal);
  ASSERT_NE(map, nullptr);
  WCHAR buffer[kCapacity] = L"untouched";
  EXPECT_FALSE(map(L"torva", buffer, kCapacity));
  EXPECT_FALSE(map(L"torva", buffer, 260));
  EXPECT_FALSE(map(nullptr, buffer, kCapacity));
  EXPECT_STREQ(buffer, L"untouched");

  const std::string caller = " caller=" + Utf8(SelfFileName());
  EXPECT_EQ(standins.Journal(L"dastrel.journal"),
            (Lines{"MapInstallationEventName name=torva capacity=512 result=0 mapped=-" + caller,
                   "MapInstallationEventName name=torva capacity=260 result=0 contract=broken" + caller,
                   "MapInstallationEventName name=(null) capacity=512 result=0 contract=broken" + caller}));
}

}  // namespace
