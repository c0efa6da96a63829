/*
 * Saves the process's current folder on construction and sets it back on destruction, with Set
 * changing it in between; a failure of either step is reported as a non-fatal test failure.
 */
#include "tests/support/current_folder.h"

#include "base/win.h"

#include <gtest/gtest.h>

namespace torvane::test {

CurrentFolder::CurrentFolder() {
  std::wstring folder(32768, L'\0');
  const DWORD length = ::GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data());
  EXPECT_TRUE(length > 0 && length < folder.size()) << "cannot read the current folder: " << ::GetLastError();
  // GetCurrentDirectoryW answers 0 on failure and the needed size when the buffer is too small;
  // both cases leave saved_ empty, so the destructor then restores nothing.
  folder.resize(length < folder.size() ? length : 0);
  saved_ = folder;
}

// Delegating saves the old folder before Set changes it.
CurrentFolder::CurrentFolder(const std::wstring& folder) : CurrentFolder() { Set(folder); }

CurrentFolder::~CurrentFolder() {
  if (!saved_.empty()) ::SetCurrentDirectoryW(saved_.c_str());
}

bool CurrentFolder::Set(const std::wstring& folder) const {
  const bool set = ::SetCurrentDirectoryW(folder.c_str()) != FALSE;
  EXPECT_TRUE(set) << "cannot make " << testing::PrintToString(folder) << " current: " << ::GetLastError();
  return set;
}

}  // namespace torvane::test
