// A real folder holding a copy of the stand-in "svstub.dll" (either build), its settings
// "svstub.ini" and, after calls, its journal "svstub.journal".
#pragma once

#include "base/win.h"

#include <string>
#include <string_view>
#include <vector>

namespace torvane::test {

enum class StubBuild {
  kFull,
  kWithoutUnload,  // lacks UnLoadSolvitraInterface
  kNone,           // no DLL in the folder
};

class StubFolder {
 public:
  // `folder` (with its trailing backslash) must exist; it is not removed here.
  StubFolder(std::wstring folder, StubBuild build);
  // Removes the stub's files from the folder again.
  ~StubFolder();
  StubFolder(const StubFolder&) = delete;
  StubFolder& operator=(const StubFolder&) = delete;

  const std::wstring& path() const { return folder_; }

  // Writes "svstub.ini" with section [svstub] and these "key=value" lines.
  void Configure(const std::vector<std::string>& settings) const;

  // The journal's lines without their line ends; empty when nothing was called.
  std::vector<std::string> Journal() const;

 private:
  std::wstring folder_;
};

}  // namespace torvane::test
