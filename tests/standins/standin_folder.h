// A temporary folder with copies of the DLL stand-ins in it, their settings and journals beside
// them, and the stand-ins loaded from there (each reads its settings beside itself).
#pragma once

#include "base/system_function.h"
#include "base/unique_resource.h"
#include "base/win.h"
#include "tests/support/narrow_text.h"
#include "tests/support/temp_folder.h"

#include <string>
#include <string_view>
#include <vector>

namespace torvane::test {

class StandinFolder {
 public:
  // Copies "dastrel.dll", "tarnmisc.dll" and "kovrasm.dll" from the test program's folder.
  StandinFolder();

  const TempFolder& folder() const { return folder_; }
  std::wstring operator/(std::wstring_view name) const { return folder_ / name; }

  // Loads `dll` from the folder (freed when the fixture ends, before the folder goes); null and
  // a test failure when it does not load.
  HMODULE Load(std::wstring_view dll);

  // The lines of the journal `name` in the folder, without line ends.
  std::vector<std::string> Journal(std::wstring_view name) const;

  // The names of the folder's files that match `pattern` ("kov*.tmp").
  std::vector<std::wstring> FilesMatching(std::wstring_view pattern) const;

 private:
  TempFolder folder_;
  std::vector<unique_hmodule> modules_;  // destroyed before folder_
};

// The export `name` (or ordinal, MAKEINTRESOURCEA) of `module`, typed; null when missing.
template <typename Function>
Function* Export(HMODULE module, const char* name) {
  return FindSystemFunction<Function>(module, name);
}

// True when `text` matches `pattern`, in which "*" stands for any run of characters.
bool MatchesPattern(std::string_view pattern, std::string_view text);

}  // namespace torvane::test
