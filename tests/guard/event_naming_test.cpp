// The installation event's name: the Windows family and the namespace it chooses, names too long
// for the buffers, the version-information library's mapping, and the naming on the real prefix
// under several Windows versions that Wine pretends to be.
#include "upgrade/installation_event_internal.h"

#include "tests/guard/guard_test_util.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

namespace {

using torvane::test::ChildCommandLineFor;
using torvane::test::CopyTestProgramInto;
using torvane::test::EventExists;
using torvane::test::EventSlots;
using torvane::test::ReadReport;
using torvane::test::RunAndWait;
using torvane::test::TempFolder;
using torvane::test::UniqueBaseName;

constexpr DWORD kWindows = VER_PLATFORM_WIN32_WINDOWS;
constexpr DWORD kNT = VER_PLATFORM_WIN32_NT;
constexpr const wchar_t* kFullAccessForEveryone = L"D:(A;OICI;0x1f0003;;;WD)";

std::wstring Flag(bool value) { return value ? L"1" : L"0"; }

// ---------------------------------------------------------------------------------------------
// The family and the namespace, from the version facts alone.

struct VersionFacts {
  const char* name;
  DWORD platform;
  DWORD major;
  DWORD minor;
  DWORD family;
  bool global;
};

TEST(EventNamespace, FollowsTheWindowsFamily) {
  const VersionFacts cases[] = {
      {"Windows 95", kWindows, 4, 0, 1000, false},
      {"Windows 98", kWindows, 4, 10, 1000, false},
      {"Win32s", VER_PLATFORM_WIN32s, 3, 10, 1000, false},
      {"unknown platform", 3, 5, 1, 1000, false},
      {"NT 3.51", kNT, 3, 51, 1004, false},
      {"NT 4.0", kNT, 4, 0, 1004, false},
      {"Windows 2000", kNT, 5, 0, 1005, true},
      {"Windows XP", kNT, 5, 1, 1006, true},
      {"Server 2003", kNT, 5, 2, 1005, true},
      {"Vista", kNT, 6, 0, 1000, true},
      {"Windows 7", kNT, 6, 1, 1000, true},
      {"Windows 10", kNT, 10, 0, 1000, true},
      {"NT 2.x", kNT, 2, 0, 1000, true},
  };
  for (const VersionFacts& c : cases) {
    SCOPED_TRACE(c.name);
    const DWORD family = WindowsFamilyCodeOf(c.platform, c.major, c.minor);
    EXPECT_EQ(family, c.family);
    EXPECT_EQ(UsesGlobalNamespace(c.platform == kNT, family), c.global);
  }
}

// ---------------------------------------------------------------------------------------------
// The full name fills its 512-unit buffer at most: a longer one is refused, never cut.

TEST(FullEventName, IsRefusedRatherThanCut) {
  struct Case {
    std::size_t baseLength;
    bool global;
    bool formed;
  };
  const Case cases[] = {
      {5, true, true},    {504, true, true},    {505, true, false}, {1000, true, false},
      {5, false, true},   {511, false, true},   {512, false, false}, {0, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.baseLength << (c.global ? " global" : " bare"));
    const std::wstring base(c.baseLength, L'n');
    WCHAR name[EventNameCapacity];
    std::fill(std::begin(name), std::end(name), L'?');
    ASSERT_EQ(FormFullEventName(base.c_str(), c.global, name), c.formed);
    const std::wstring expected = c.formed ? (c.global ? L"Global\\" : L"") + base : L"";
    EXPECT_EQ(std::wstring(name), expected);
    // The rest of the buffer is zero, whether the name was formed or refused.
    EXPECT_EQ(std::count(std::begin(name) + expected.size(), std::end(name), L'\0'),
              static_cast<std::ptrdiff_t>(EventNameCapacity - expected.size()));
  }
  WCHAR name[EventNameCapacity];
  EXPECT_FALSE(FormFullEventName(nullptr, true, name));
}

// The real operations in this prefix (Wine's default: NT 6.1), where the mapping declines (no
// settings beside the stand-in in the build's folder).
TEST(EventName, IsGlobalWhenTheMappingDeclines) {
  EXPECT_TRUE(IsWindowsNT());
  EXPECT_EQ(GetWindowsFamilyCode(), WindowsFamilyOther);
  WCHAR name[EventNameCapacity];
  ASSERT_TRUE(FormEventName(L"torva", name));
  EXPECT_EQ(std::wstring(name), L"Global\\torva");
}

TEST(EventName, TooLongIsNeitherCreatedNorOpenedUnderACutName) {
  const std::wstring fitting = UniqueBaseName(L"tvlong") + L"-";
  const std::wstring base504 = fitting + std::wstring(504 - fitting.size(), L'n');
  const std::wstring base505 = base504 + L"n";

  // A name of exactly 511 units is used whole.
  EventSlots longest;
  ASSERT_NE(longest.Create(base504.c_str()), nullptr);
  EXPECT_TRUE(EventExists(L"Global\\" + base504));
  EXPECT_TRUE(IsInstallationInProgress(base504.c_str()));

  // One more unit: the cut name would be the event above, which must not be taken for it.
  EventSlots tooLong;
  EXPECT_EQ(tooLong.Create(base505.c_str()), nullptr);
  EXPECT_EQ(tooLong.FilledSecuritySlots(), 0);
  EXPECT_FALSE(IsInstallationInProgress(base505.c_str()));
  EXPECT_TRUE(longest.Close());
  EXPECT_FALSE(EventExists(L"Global\\" + base504)) << "the refused creation must not have opened the cut name";
}

// ---------------------------------------------------------------------------------------------
// Child: forms the name, creates the event and reports what this Windows version made of it.

int NameProbe(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return 2;
  const std::wstring& base = args[0];
  std::wstring report;
  report += L"nt=" + Flag(IsWindowsNT()) + L"\n";
  report += L"family=" + std::to_wstring(GetWindowsFamilyCode()) + L"\n";
  WCHAR name[EventNameCapacity];
  report += L"name=" + std::wstring(FormEventName(base.c_str(), name) ? name : L"(refused)") + L"\n";
  {
    EventSlots slots;
    report += L"created=" + Flag(slots.Create(base.c_str()) != nullptr) + L"\n";
    report += L"slots=" + std::to_wstring(slots.FilledSecuritySlots()) + L"\n";
    report += L"global=" + Flag(EventExists(L"Global\\" + base)) + L" bare=" + Flag(EventExists(base)) + L"\n";
    report += L"in-progress=" + Flag(IsInstallationInProgress(base.c_str())) + L"\n";
    if (slots.pSecurityDescriptor != nullptr) {
      report += L"built=" + torvane::test::DaclText(slots.pSecurityDescriptor) + L"\n";
      report += L"event=" + torvane::test::DaclTextOf(slots.hEvent) + L"\n";
    }
    report += L"closed=" + Flag(slots.Close()) + L"\n";
  }
  report += L"after-close=" + Flag(IsInstallationInProgress(base.c_str())) + L"\n";
  torvane::test::WriteReport(args[1], report);
  return 0;
}
const torvane::test::ChildRole kNameProbeRole(L"name-probe", &NameProbe);

struct VersionSetting {
  const wchar_t* setting;
  bool nt;
  DWORD family;
  bool global;
};

// On the prefix itself: every family, both namespaces and both kinds of security.
TEST(EventName, OnTheRealPrefixUnderWindowsVersions) {
  TempFolder folder;
  const std::wstring programName = folder.path().substr(3, 8) + L".exe";  // unique: the folder's name
  const std::wstring program = CopyTestProgramInto(folder.path(), programName);
  const torvane::test::WineProgramSettings wine(programName);

  const VersionSetting settings[] = {
      {L"win10", true, 1000, true}, {L"winxp", true, 1006, true}, {L"win2k", true, 1005, true},
      {L"nt40", true, 1004, false}, {L"win98", false, 1000, false},
  };
  for (const VersionSetting& s : settings) {
    SCOPED_TRACE(testing::Message() << "Wine version " << testing::PrintToString(std::wstring(s.setting)));
    ASSERT_TRUE(wine.SetVersion(s.setting));
    const std::wstring base = UniqueBaseName(L"tvver");
    const std::wstring report = folder / L"report.txt";
    ASSERT_EQ(RunAndWait(ChildCommandLineFor(program, L"name-probe", {base, report})), 0u);

    // Only NT systems get the security objects, NT 4.0 included.
    std::wstring expected = L"nt=" + Flag(s.nt) + L"\nfamily=" + std::to_wstring(s.family) + L"\nname=" +
                            (s.global ? L"Global\\" : L"") + base + L"\ncreated=1\nslots=" + (s.nt ? L"4" : L"0") +
                            L"\nglobal=" + Flag(s.global) + L" bare=" + Flag(!s.global) + L"\nin-progress=1\n";
    if (s.nt) {
      expected += L"built=" + std::wstring(kFullAccessForEveryone) + L"\nevent=" + kFullAccessForEveryone + L"\n";
    }
    expected += L"closed=1\nafter-close=0\n";
    EXPECT_EQ(ReadReport(report), expected);
  }
}

// ---------------------------------------------------------------------------------------------
// The version-information library's mapping, answered by the stand-in from its settings.

int MappingProbe(const std::vector<std::wstring>& args) {
  if (args.size() != 3) return 2;
  const std::wstring& base = args[0];
  const std::wstring& mapped = args[1];
  const std::wstring global = L"Global\\" + base;
  auto where = [&] { return L" mapped=" + Flag(EventExists(mapped)) + L" global=" + Flag(EventExists(global)); };
  std::wstring report;
  EventSlots first;
  EventSlots second;
  // One statement per call: the stand-in answers in the order of the calls.
  report += L"create mapped: created=" + Flag(first.Create(base.c_str()) != nullptr);
  report += where() + L"\n";
  report += L"in-progress mapped: " + Flag(IsInstallationInProgress(base.c_str())) + L"\n";
  report += L"in-progress unterminated: " + Flag(IsInstallationInProgress(base.c_str())) + L"\n";
  report += L"create unterminated: created=" + Flag(second.Create(base.c_str()) != nullptr);
  report += where() + L"\n";
  report += L"in-progress empty: " + Flag(IsInstallationInProgress(base.c_str())) + L"\n";
  report += L"in-progress declined: " + Flag(IsInstallationInProgress(base.c_str())) + L"\n";
  first.Close();
  second.Close();
  report += L"closed:" + where() + L"\n";
  torvane::test::WriteReport(args[2], report);
  return 0;
}
const torvane::test::ChildRole kMappingProbeRole(L"mapping-probe", &MappingProbe);

TEST(EventName, MappedNameIsUsedOnlyWhenTerminatedAndNotEmpty) {
  TempFolder folder;
  const std::wstring program = CopyTestProgramInto(folder.path(), L"guard.exe");
  const std::wstring base = UniqueBaseName(L"tvmap");
  const std::wstring mapped = L"Local\\" + UniqueBaseName(L"tvmapped");
  // One answer per call: mapped twice, unterminated twice, empty, then declined.
  folder.WriteFile(L"dastrel.standin.ini", "[dastrel]\r\nnames=" + std::string(mapped.begin(), mapped.end()) +
                                               "|" + std::string(mapped.begin(), mapped.end()) +
                                               "|!unterminated|!unterminated||-\r\n");
  const std::wstring report = folder / L"report.txt";
  ASSERT_EQ(RunAndWait(ChildCommandLineFor(program, L"mapping-probe", {base, mapped, report})), 0u);

  EXPECT_EQ(ReadReport(report), L"create mapped: created=1 mapped=1 global=0\n"
                                L"in-progress mapped: 1\n"
                                // A mapped name without terminator falls back to the full name.
                                L"in-progress unterminated: 0\n"
                                L"create unterminated: created=1 mapped=1 global=1\n"
                                // An empty name would name an unnamed event that nobody sees.
                                L"in-progress empty: 1\n"
                                L"in-progress declined: 1\n"
                                L"closed: mapped=0 global=0\n");

  const std::string offered = "MapInstallationEventName name=Global\\" + std::string(base.begin(), base.end()) +
                              " capacity=512 ";
  const std::string mappedText(mapped.begin(), mapped.end());
  EXPECT_EQ(torvane::test::ReadFileBytes(folder / L"dastrel.journal"),
            offered + "result=1 mapped=" + mappedText + " caller=guard.exe\r\n" +
            offered + "result=1 mapped=" + mappedText + " caller=guard.exe\r\n" +
            offered + "result=1 mapped=!unterminated caller=guard.exe\r\n" +
            offered + "result=1 mapped=!unterminated caller=guard.exe\r\n" +
            offered + "result=1 mapped= caller=guard.exe\r\n" +
            offered + "result=0 mapped=- caller=guard.exe\r\n");
}

}  // namespace
