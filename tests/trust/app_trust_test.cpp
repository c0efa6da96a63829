// Trusting and untrusting this test process through the stand-in "svstub.dll" in a real folder
// that the prefix's real registry names: the result, the error code, the calls the stub saw
// (order, arguments, the one shared error variable), and the stub freed on every path.
#include "system/app_trust.h"

#include "base/unique_resource.h"
#include "tests/support/current_folder.h"
#include "tests/support/temp_folder.h"
#include "tests/support/wine.h"
#include "tests/support/scanner_registry.h"
#include "tests/trust/stub_folder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <tuple>
#include <vector>

namespace {

using torvane::test::ScannerKey;
using torvane::test::StubBuild;
using torvane::test::StubFolder;
using torvane::test::TempFolder;

constexpr DWORD kUntouched = 0xDEADBEEF;
constexpr unsigned long long kHandle = 0x123456789ABCDEF0;  // uses all of a pointer's 64 bits

// What "Path" holds, and where the stub lies (for the unsafe forms: where a load relative to the
// current folder or drive would find it).
enum class Place {
  kFolder,               // "C:\TVxxxxxx"
  kFolderWithBackslash,  // "C:\TVxxxxxx\"
  kRelative,             // "Scanner"; the stub in <current folder>\Scanner
  kEmpty,                // ""; the stub in C:\, the current drive's root
  kDriveRelative,        // "C:TVxxxxxx"; the current folder is C:\ .
  kRootRelative,         // "\TVxxxxxx"; the current folder is on C:
  kUnc,                  // "\\tvnohost\share\TVxxxxxx"
  kValueMissing,
  kTooLong,              // "C:\TVxxxxxx\" and more, 256 characters
};

struct Operation {
  const char* name;
  bool (*call)(DWORD*);
  const char* function;  // what the stub's interface hands out
  const char* setting;   // its result's key in "svstub.ini"
};

void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

const Operation kTrust{"Trust", &TrustCurrentProcess, "SV_TrustMe", "trust"};
const Operation kUntrust{"Untrust", &UntrustCurrentProcess, "SV_UntrustMe", "untrust"};

struct TrustCase {
  const char* name;
  Place place;
  StubBuild build;
  std::vector<std::string> settings;  // "{op}" stands for the operation's setting key
  bool result;
  DWORD code;
  // "{fn}" stands for the function name, "{pid}" for this process's id, "{h}" for kHandle.
  std::vector<std::string> journal;
};

void PrintTo(const TrustCase& c, std::ostream* out) { *out << c.name; }

std::string Replace(std::string text, const std::string& from, const std::string& to) {
  for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

std::vector<std::string> Substitute(const std::vector<std::string>& lines, const Operation& operation) {
  std::vector<std::string> result;
  for (std::string line : lines) {
    line = Replace(line, "{op}", operation.setting);
    line = Replace(line, "{fn}", operation.function);
    line = Replace(line, "{pid}", std::to_string(::GetCurrentProcessId()));
    line = Replace(line, "{h}", std::to_string(kHandle));
    result.push_back(line);
  }
  return result;
}

// Checks that the stub is not loaded and no handle was left behind, whatever the call gave.
void ExpectNothingLeft(HANDLE slotBefore) {
  EXPECT_EQ(::GetModuleHandleW(L"svstub.dll"), nullptr) << "the stub is still loaded";
  EXPECT_EQ(torvane::test::ProbeHandleSlot(), slotBefore) << "a handle was left open";
}

// Wine keeps a handle open after a process's first private-profile read, as the stub makes when
// it reads its settings; one read beforehand keeps that out of the handle comparisons.
void ReadOneProfileValue() {
  WCHAR value[8] = {};
  ::GetPrivateProfileStringW(L"svstub", L"supported", L"", value, 8, L"C:\\TVNOFILE.INI");
}

class TrustTest : public testing::TestWithParam<std::tuple<TrustCase, Operation>> {
 public:
  static void SetUpTestSuite() { ReadOneProfileValue(); }

 protected:
  ScannerKey key_;
  TempFolder folder_;
  torvane::test::CurrentFolder current_;  // put back before the folder goes, which may be the current one
  // "TVxxxxxx": the temporary folder's name.
  std::wstring FolderName() const { return folder_.path().substr(3, folder_.path().size() - 4); }
};

TEST_P(TrustTest, CallsTheStubAndFreesIt) {
  const auto& [c, operation] = GetParam();
  const std::wstring folderPath = folder_.path().substr(0, folder_.path().size() - 1);  // no backslash
  std::wstring stubFolder = folder_.path();
  switch (c.place) {
    case Place::kFolder: key_.SetPath(folderPath); break;
    case Place::kFolderWithBackslash: key_.SetPath(folder_.path()); break;
    case Place::kRelative:
      stubFolder = folder_ / L"Scanner\\";
      ASSERT_TRUE(::CreateDirectoryW(stubFolder.c_str(), nullptr));
      current_.Set(folder_.path());
      key_.SetPath(L"Scanner");
      break;
    case Place::kEmpty:
      stubFolder = L"C:\\";
      current_.Set(folder_.path());
      key_.SetPath(L"");
      break;
    case Place::kDriveRelative:
      current_.Set(L"C:\\");
      key_.SetPath(L"C:" + FolderName());
      break;
    case Place::kRootRelative:
      current_.Set(L"C:\\");
      key_.SetPath(L"\\" + FolderName());
      break;
    case Place::kUnc: key_.SetPath(L"\\\\tvnohost\\share\\" + FolderName()); break;
    case Place::kValueMissing: key_.RemovePath(); break;
    case Place::kTooLong: key_.SetPath(folder_.path() + std::wstring(256 - folder_.path().size(), L'x')); break;
  }
  StubFolder stub(stubFolder, c.build);
  std::vector<std::string> settings{"handle=0x123456789ABCDEF0"};
  for (const std::string& line : Substitute(c.settings, operation)) settings.push_back(line);
  stub.Configure(settings);

  const HANDLE slotBefore = torvane::test::ProbeHandleSlot();
  DWORD code = kUntouched;
  EXPECT_EQ(operation.call(&code), c.result);
  EXPECT_EQ(code, c.code);
  ExpectNothingLeft(slotBefore);
  EXPECT_EQ(stub.Journal(), Substitute(c.journal, operation));
}

const char* const kLoadLine = "LoadSolvitraInterfaceAndGetProcAddress name={fn} handle=0 error=0 result=1 handle_out={h}";
const char* const kSupportedLine = "IsSolvitraSupportedOS result=1";
const char* const kInstalledLine = "IsSolvitraInstalled result=1";
const char* const kCallLine = "{fn} process={pid} error=0 result=1";
const char* const kUnloadLine = "UnLoadSolvitraInterface handle={h} error=0 result=1";
const std::vector<std::string> kAllCalls{kLoadLine, kSupportedLine, kInstalledLine, kCallLine, kUnloadLine};

const TrustCase kTrustCases[] = {
    {"AllSucceed", Place::kFolder, StubBuild::kFull, {}, true, 0, kAllCalls},
    {"PathEndingInBackslash", Place::kFolderWithBackslash, StubBuild::kFull, {}, true, 0, kAllCalls},
    // The checks count only exactly 1 as yes; without the feature there is nothing to call.
    {"NotSupported", Place::kFolder, StubBuild::kFull, {"supported=2"}, true, 0,
     {kLoadLine, "IsSolvitraSupportedOS result=2", kUnloadLine}},
    {"NotInstalled", Place::kFolder, StubBuild::kFull, {"installed=0"}, true, 0,
     {kLoadLine, kSupportedLine, "IsSolvitraInstalled result=0", kUnloadLine}},
    {"NotInstalledNorCallable", Place::kFolder, StubBuild::kFull, {"installed=255", "{op}=0", "{op}_error=5"}, true, 0,
     {kLoadLine, kSupportedLine, "IsSolvitraInstalled result=255", kUnloadLine}},
    {"InterfaceNotLoaded", Place::kFolder, StubBuild::kFull, {"load=0", "load_error=1359"}, false, 1359,
     {"LoadSolvitraInterfaceAndGetProcAddress name={fn} handle=0 error=0 result=0 error_out=1359"}},
    // The trust step's error stays in the shared variable that the unloading then receives.
    {"CallFails", Place::kFolder, StubBuild::kFull, {"{op}=0", "{op}_error=1326"}, true, 1326,
     {kLoadLine, kSupportedLine, kInstalledLine, "{fn} process={pid} error=0 result=0 error_out=1326",
      "UnLoadSolvitraInterface handle={h} error=1326 result=1"}},
    {"CallAndUnloadingFail", Place::kFolder, StubBuild::kFull,
     {"{op}=0", "{op}_error=1326", "unload=0", "unload_error=6"}, true, 6,
     {kLoadLine, kSupportedLine, kInstalledLine, "{fn} process={pid} error=0 result=0 error_out=1326",
      "UnLoadSolvitraInterface handle={h} error=1326 result=0 error_out=6"}},
    {"UnloadingFails", Place::kFolder, StubBuild::kFull, {"unload=0", "unload_error=4294967295"}, true, 4294967295,
     {kLoadLine, kSupportedLine, kInstalledLine, kCallLine,
      "UnLoadSolvitraInterface handle={h} error=0 result=0 error_out=4294967295"}},
    {"NonZeroResultsCountAsDone", Place::kFolder, StubBuild::kFull, {"load=7", "{op}=2", "unload=128"}, true, 0,
     {"LoadSolvitraInterfaceAndGetProcAddress name={fn} handle=0 error=0 result=7 handle_out={h}", kSupportedLine,
      kInstalledLine, "{fn} process={pid} error=0 result=2", "UnLoadSolvitraInterface handle={h} error=0 result=128"}},
    {"NoFunctionHandedOut", Place::kFolder, StubBuild::kFull, {"function=0"}, true, ERROR_PROC_NOT_FOUND,
     {kLoadLine + std::string(" function=(null)"), kSupportedLine, kInstalledLine, kUnloadLine}},
    {"ExportMissing", Place::kFolder, StubBuild::kWithoutUnload, {}, false, ERROR_PROC_NOT_FOUND, {}},
    {"NoStub", Place::kFolder, StubBuild::kNone, {}, false, ERROR_MOD_NOT_FOUND, {}},
    // The stub is loaded only from a full local path, never relative to the current folder or
    // drive, nor from a share.
    {"RelativePath", Place::kRelative, StubBuild::kFull, {}, false, 0, {}},
    {"EmptyPath", Place::kEmpty, StubBuild::kFull, {}, false, 0, {}},
    {"DriveRelativePath", Place::kDriveRelative, StubBuild::kFull, {}, false, 0, {}},
    {"RootRelativePath", Place::kRootRelative, StubBuild::kFull, {}, false, 0, {}},
    {"UncPath", Place::kUnc, StubBuild::kFull, {}, false, 0, {}},
    {"PathMissing", Place::kValueMissing, StubBuild::kFull, {}, false, 0, {}},
    {"PathTooLong", Place::kTooLong, StubBuild::kFull, {}, false, 0, {}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TrustTest, testing::Combine(testing::ValuesIn(kTrustCases), testing::Values(kTrust, kUntrust)),
                         [](const testing::TestParamInfo<std::tuple<TrustCase, Operation>>& item) {
                           return std::string(std::get<1>(item.param).name) + "_" + std::get<0>(item.param).name;
                         });

TEST(TrustNullCodeTest, GivesFalseAndLoadsNothing) {
  ReadOneProfileValue();
  ScannerKey key;
  TempFolder folder;
  StubFolder stub(folder.path(), StubBuild::kFull);
  key.SetPath(folder.path());
  for (const Operation& operation : {kTrust, kUntrust}) {
    SCOPED_TRACE(operation.name);
    const HANDLE slotBefore = torvane::test::ProbeHandleSlot();
    EXPECT_FALSE(operation.call(nullptr));
    ExpectNothingLeft(slotBefore);
  }
  EXPECT_TRUE(stub.Journal().empty());
}

}  // namespace
