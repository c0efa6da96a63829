// Wine's per-program Windows version: HKCU\Software\Wine\AppDefaults\<program file name>\Version,
// read when that program starts. Unlike the prefix-wide setting it changes no other process.
#pragma once

#include "base/win.h"

#include <string>

namespace torvane::test {

// Sets the version for `programFileName` for the object's lifetime and removes the program's
// key when it ends, also when the test fails.
class WineVersionSetting {
 public:
  WineVersionSetting(std::wstring programFileName, const std::wstring& version);
  WineVersionSetting(const WineVersionSetting&) = delete;
  WineVersionSetting& operator=(const WineVersionSetting&) = delete;
  ~WineVersionSetting();

 private:
  std::wstring keyPath_;
};

// Whether the AppDefaults key of `programFileName` exists.
bool WineAppDefaultsKeyExists(const std::wstring& programFileName);

}  // namespace torvane::test
