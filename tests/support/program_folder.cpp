#include "tests/support/program_folder.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

namespace torvane::test {

void CopyFromBin(const std::wstring& folder, std::wstring_view source, std::wstring_view name) {
  const std::wstring from = SelfFolder() + std::wstring(source);
  const std::wstring to = folder + std::wstring(name);
  // FALSE lets the copy replace a file already at the destination.
  EXPECT_TRUE(::CopyFileW(from.c_str(), to.c_str(), FALSE))
      << "copy " << testing::PrintToString(from) << " to " << testing::PrintToString(to) << ": " << ::GetLastError();
}

void CopyFromBin(const std::wstring& folder, std::initializer_list<const wchar_t*> names) {
  for (const wchar_t* name : names) CopyFromBin(folder, name, name);
}

std::wstring CopyTestProgramInto(const std::wstring& folder, std::wstring_view programName) {
  const std::wstring self = SelfPath();
  // The program's own file name is what follows the last backslash of its path; with no backslash,
  // npos + 1 wraps to 0 and the whole path is used.
  CopyFromBin(folder, std::wstring_view(self).substr(self.find_last_of(L'\\') + 1), programName);
  CopyFromBin(folder, kImportedStandins);
  return folder + std::wstring(programName);
}

}  // namespace torvane::test
