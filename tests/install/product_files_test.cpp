// The descriptor comes from the network: a service-pack file name that names one of the
// product's own files in the module folder (or a short-name alias that may stand for one) is
// refused before the second download, and that file stays byte for byte as it was.
#include "tests/install/install_setting.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace torvane::test::install {
namespace {

const std::wstring kDescriptor = L"torva.ini";

class ProductFiles : public InstallTest {
 protected:
  // The agent's folder with every file of the product that the installation must never touch.
  static void AddProductFiles(const ModuleFolder& folder) {
    folder.WriteFile(L"torvane.exe", "the agent's launcher");
    ASSERT_TRUE(::CopyFileW((SelfFolder() + L"nemsup64.exe").c_str(), (folder / L"nemsup64.exe").c_str(), FALSE));
    // The installer's result list, without a pending reboot (no NUL after the text).
    const wchar_t result[] = L"Reboot Required.\r\n";
    folder.WriteFile(L"InstRes.LST",
                     std::string(reinterpret_cast<const char*>(result), sizeof(result) - sizeof(wchar_t)));
    folder.WriteFile(L"tarnbldn.ini", "[ServicePack]\r\nBuild=701\r\n");
  }

  static std::map<std::wstring, std::string> Contents(const ModuleFolder& folder) {
    std::map<std::wstring, std::string> contents;
    for (const std::wstring& name : folder.Files()) contents[name] = ReadFileBytes(folder / name);
    return contents;
  }
};

struct Case {
  const char* label;
  std::wstring name;     // as the descriptor gives it; "{alias}": the short name of tvupgrade.exe
  std::wstring refusal;  // the driver's line; empty: the product-name line for `name`
  std::wstring program = kTool;  // the file name under which the installing program runs
};
void PrintTo(const Case& c, std::ostream* out) { *out << c.label; }

const std::wstring kNotPlain = L"GetServicePackInfo failed for TARN_UPGRADE_APP_NAME_X64.";
const Case kCases[] = {
    {"Descriptor", L"torva.ini", L""},
    {"Launcher", L"torvane.exe", L""},
    {"Tool", L"tvupgrade.exe", L""},
    {"DownloadLibrary", L"kovrasm.dll", L""},
    {"VersionLibrary", L"dastrel.dll", L""},
    {"SettingsLibrary", L"tarnmisc.dll", L""},
    {"SetupProgram", L"nemsup64.exe", L""},
    {"AgentSettings", L"nemrik.ini", L""},
    {"ResultList", L"InstRes.LST", L""},
    {"BuildNumberFile", L"tarnbldn.ini", L""},
    {"ToolInUpperCase", L"TVUPGRADE.EXE", L""},
    {"ToolShortName", L"{alias}", L""},
    {"ShortNameAlias", L"SPSAMP~1.EXE", L""},
    // The running program itself, whatever its name.
    {"RunningProgram", L"Agent.exe", L"", L"agent.exe"},
    // Other spellings of a product file: the descriptor read refuses them as no plain name.
    {"TrailingDot", L"torvane.exe.", kNotPlain},
    {"StreamName", L"torvane.exe::$DATA", kNotPlain},
    {"RelativePath", L".\\torvane.exe", kNotPlain},
    // The profile functions drop trailing blanks: the name read is the product's own.
    {"TrailingBlanks", L"torvane.exe  ", L"The service-pack file name (torvane.exe) names a file of the product."},
};

class ProductFileNames : public ProductFiles, public testing::WithParamInterface<Case> {};

TEST_P(ProductFileNames, AreRefusedBeforeTheSecondDownload) {
  const Case& c = GetParam();
  {
    ModuleFolderOptions options;
    options.program = c.program;
    ModuleFolder folder(options);
    AddProductFiles(folder);
    std::wstring name = c.name;
    if (name == L"{alias}") {
      WCHAR alias[MAX_PATH] = {};
      ASSERT_NE(::GetShortPathNameW((folder / kTool).c_str(), alias, MAX_PATH), 0u);
      name = std::wstring(alias).substr(folder.path().size());
      ASSERT_NE(name.find(L'~'), std::wstring::npos) << Narrow(name);
    }
    // The server offers a file of that name; it must never be asked for.
    const std::wstring serverFolder = L"P" + Widen(c.label);
    const bool plain =
        name.find_first_of(L":\\") == std::wstring::npos && !name.ends_with(L'.') && !name.ends_with(L' ');
    const std::wstring served = plain ? name : L"other.bin";
    publish_.Write(serverFolder, served, "not the product's file");
    DescriptorKeys keys = KeysOf(publish_.Path(serverFolder, served), name);
    publish_.Write(serverFolder, kDescriptor, DescriptorText(keys));
    const std::wstring base = publish_.Folder(serverFolder);
    const std::wstring second = DeadUrl(L"mirror/");

    const std::map<std::wstring, std::string> before = Contents(folder);
    const std::size_t mark = publish_.Mark();
    const RunResult run = folder.Install(base, second);

    EXPECT_EQ(run.exitCode, 591u) << run.out;
    Lines expected = {{kDriver, L"start."}};
    const Lines call = DownloadCall(base + kDescriptor, second + kDescriptor, folder / kDescriptor);
    expected.insert(expected.end(), call.begin(), call.end());
    expected.push_back({kDriver, L"DownloadTARNSPServicePack successful."});
    expected.push_back({kDriver, c.refusal.empty()
                                     ? L"The service-pack file name (" + name + L") names a file of the product."
                                     : c.refusal});
    ExpectSameLines(LinesOf(ReadLogEntries(), kDriver), expected);
    EXPECT_EQ(publish_.RequestsSince(mark),
              std::vector<std::string>{"GET /" + Narrow(serverFolder) + "/torva.ini 200"});
    // Every file is as it was; the descriptor is gone.
    const std::map<std::wstring, std::string> after = Contents(folder);
    for (const auto& [file, bytes] : before) {
      const auto found = after.find(file);
      EXPECT_TRUE(found != after.end() && found->second == bytes) << Narrow(file) << " was changed or removed";
    }
    for (const auto& entry : after) EXPECT_TRUE(before.contains(entry.first)) << Narrow(entry.first) << " was added";
    EXPECT_FALSE(EventHeld());
  }
}

INSTANTIATE_TEST_SUITE_P(Names, ProductFileNames, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& c) { return std::string(c.param.label); });

}  // namespace
}  // namespace torvane::test::install
