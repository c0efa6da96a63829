// A folder laid out as on a machine with the product: the program under test (tvupgrade.exe or
// this test program) beside the stand-ins of the product's libraries, which read their settings
// from INI files beside themselves and journal every call there.
#pragma once

#include "base/win.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <vector>

namespace torvane::test {

// Which "kovrasm.dll" lies in the folder.
enum class DownloadLibrary {
  Present,        // the stand-in with both exports
  WithoutExport,  // the stand-in built without ZTAC3DownloadFileEx
  Absent,
};

class ProductFolder {
 public:
  // Copies tvupgrade.exe, this test program, "dastrel.dll", "tarnmisc.dll" and the chosen
  // "kovrasm.dll" from the build's bin folder into `folder`.
  explicit ProductFolder(const std::wstring& folder, DownloadLibrary library = DownloadLibrary::Present);
  ProductFolder(const ProductFolder&) = delete;
  ProductFolder& operator=(const ProductFolder&) = delete;

  const std::wstring& path() const { return path_; }
  std::wstring tool() const { return path_ + L"tvupgrade.exe"; }

  // "dastrel.standin.ini": the client version, or a failing version query.
  void SetClientVersion(int major, int minor, bool fails = false) const;
  // "tarnmisc.standin.ini": the lines of section [tarnmisc] as given ("use_proxy=1" ...).
  void SetProxySettings(const std::vector<std::string>& lines) const;
  // Removes the three journals.
  void ClearJournals() const;
  // The lines of a journal beside the stand-ins ("kovrasm.journal" ...), without line ends.
  std::vector<std::string> Journal(const wchar_t* name) const;

  // Runs this test program from the folder in the child role `role` and returns its exit code.
  DWORD RunChild(const std::wstring& role, const std::vector<std::wstring>& args) const;

 private:
  void WriteText(const std::wstring& name, const std::string& text) const;

  std::wstring path_;
};

}  // namespace torvane::test
