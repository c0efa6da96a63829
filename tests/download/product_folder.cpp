#include "tests/download/product_folder.h"

#include "tests/support/child_process.h"
#include "tests/support/loopback_servers.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

namespace torvane::test {
ProductFolder::ProductFolder(const std::wstring& folder, DownloadLibrary library) : path_(folder) {
  CopyFromBin(path_, {L"tvupgrade.exe"});
  CopyTestProgramInto(path_, SelfFileName());
  if (library == DownloadLibrary::Present) CopyFromBin(path_, {L"kovrasm.dll"});
  // Absent copies no library at all; WithoutExport installs the other build under the name
  // kovrasm.dll.
  if (library == DownloadLibrary::WithoutExport) CopyFromBin(path_, L"kovrasm_noexport.dll", L"kovrasm.dll");
}

void ProductFolder::WriteText(const std::wstring& name, const std::string& text) const {
  WriteFileBytes(path_ + name, text);
}

void ProductFolder::SetClientVersion(int major, int minor, bool fails) const {
  // Lines end in CRLF; SetClientVersion(10, 0) writes major=10, minor=0, fails=0.
  WriteText(L"dastrel.standin.ini", "[dastrel]\r\nmajor=" + std::to_string(major) + "\r\nminor=" +
                                        std::to_string(minor) + "\r\nfails=" + (fails ? "1" : "0") + "\r\n");
}

void ProductFolder::SetProxySettings(const std::vector<std::string>& lines) const {
  std::string text = "[tarnmisc]\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  WriteText(L"tarnmisc.standin.ini", text);
}

void ProductFolder::ClearJournals() const {
  // DeleteFileW results are ignored, so a journal that was never written is no failure.
  for (const wchar_t* name : {L"dastrel.journal", L"tarnmisc.journal", L"kovrasm.journal"}) {
    ::DeleteFileW((path_ + name).c_str());
  }
}

std::vector<std::string> ProductFolder::Journal(const wchar_t* name) const {
  return SplitLines(ReadFileBytes(path_ + name));
}

DWORD ProductFolder::RunChild(const std::wstring& role, const std::vector<std::wstring>& args) const {
  // The copy inside the folder is started, not the running program, and each argument is quoted
  // separately.
  std::wstring commandLine = Quote(path_ + SelfFileName()) + L" --child " + role;
  for (const std::wstring& arg : args) commandLine += L" " + Quote(arg);
  return RunAndWait(commandLine, L"C:\\");
}

}  // namespace torvane::test
