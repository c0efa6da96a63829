// The descriptor comes from the network: a service-pack file name that names one of the
// product's own files in the module folder (or a short-name alias that may stand for one) is
// refused before the second download, and that file stays byte for byte as it was.
#include "tests/install/install_setting.h"

#include <gtest/gtest.h>

#include <map>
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

TEST_F(ProductFiles, ANameOfTheProductIsRefusedBeforeTheSecondDownload) {
  struct Case {
    std::wstring name;     // as the descriptor gives it; "{alias}": the short name of tvupgrade.exe
    std::wstring refusal;  // the driver's line; empty: the product-name line for `name`
    std::wstring program = kTool;  // the file name under which the installing program runs
  };
  const std::wstring notPlain = L"GetServicePackInfo failed for TARN_UPGRADE_APP_NAME_X64.";
  const Case cases[] = {
      {L"torva.ini", L""},
      {L"torvane.exe", L""},
      {L"tvupgrade.exe", L""},
      {L"kovrasm.dll", L""},
      {L"dastrel.dll", L""},
      {L"tarnmisc.dll", L""},
      {L"nemsup64.exe", L""},
      {L"nemrik.ini", L""},
      {L"InstRes.LST", L""},
      {L"tarnbldn.ini", L""},
      {L"TVUPGRADE.EXE", L""},
      {L"{alias}", L""},
      {L"SPSAMP~1.EXE", L""},
      // The running program itself, whatever its name.
      {L"Agent.exe", L"", L"agent.exe"},
      // Other spellings of a product file: the descriptor read refuses them as no plain name.
      {L"torvane.exe.", notPlain},
      {L"torvane.exe::$DATA", notPlain},
      {L".\\torvane.exe", notPlain},
      // The profile functions drop trailing blanks: the name read is the product's own.
      {L"torvane.exe  ", L"The service-pack file name (torvane.exe) names a file of the product."},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(Narrow(c.name));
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
    const std::wstring serverFolder = L"P" + std::to_wstring(++index);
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

}  // namespace
}  // namespace torvane::test::install
