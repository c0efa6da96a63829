/*
 * Drives BuildSetupCommandLine, which rewrites a folder held in a SetupPathCapacity buffer, in
 * place, into the command that runs nemsup64.exe from that folder with /silent and the quoted
 * nemrik.ini beside it. A table of folder lengths finds where success turns into a failed append
 * and then a failed format. Two fixed folders pin the exact unquoted and quoted forms.
 */
#include "launcher/setup_command.h"

#include "base/bounded_string.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using torvane::BuildSetupCommandLine;
using torvane::SetupCommandStep;
using torvane::SetupPathCapacity;

// A folder text "C:\AAA...\" of exactly `length` characters, optionally with a space inside.
std::wstring FolderOfLength(std::size_t length, bool withSpace = false) {
  // Four characters go to "C:\" and the closing backslash, so length 10 gives six A's; index 4 is
  // the second A, so the space lands inside the folder name.
  std::wstring folder = L"C:\\" + std::wstring(length - 4, L'A') + L"\\";
  if (withSpace) folder[4] = L' ';
  return folder;
}

struct Case {
  std::size_t folderLength;
  bool withSpace;
  SetupCommandStep failedStep;
};

TEST(SetupCommandLine, ComposesTheSetupCommandWithinTheLimits) {
  // Worked boundary: at 113 the command is 33 + 113 = 146 characters and passes, at 114 it is 147
  // and the append fails; at 226 the line is 33 + 452 = 485 and passes, at 227 it is 487 and the
  // format fails.
  const Case cases[] = {
      // Without a space: the command alone is 33 + d characters, the whole line 33 + 2d.
      {10, false, SetupCommandStep::None},
      {113, false, SetupCommandStep::None},
      {114, false, SetupCommandStep::Append},
      {226, false, SetupCommandStep::Append},
      {227, false, SetupCommandStep::Format},
      {259, false, SetupCommandStep::Format},
      // With a space the program path gains two quotes: 34 + d and 35 + 2d.
      {10, true, SetupCommandStep::None},
      {112, true, SetupCommandStep::None},
      {113, true, SetupCommandStep::Append},
      {225, true, SetupCommandStep::Append},
      {226, true, SetupCommandStep::Format},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "folder length " << c.folderLength << (c.withSpace ? " with space" : ""));
    const std::wstring folder = FolderOfLength(c.folderLength, c.withSpace);
    WCHAR path[SetupPathCapacity];
    // The assertion stops a case whose folder does not fit the buffer with its terminator.
    ASSERT_EQ(StringCchCopyW(path, SetupPathCapacity, folder.c_str()), S_OK);

    const torvane::SetupCommandResult result = BuildSetupCommandLine(path);
    EXPECT_EQ(result.failedStep, c.failedStep);
    if (c.failedStep != SetupCommandStep::None) {
      EXPECT_EQ(result.hr, STRSAFE_E_INSUFFICIENT_BUFFER);
      // After a failure only the step and the HRESULT are checked, not the buffer.
      continue;
    }
    EXPECT_EQ(result.hr, S_OK);
    const std::wstring program = folder + L"nemsup64.exe";
    const std::wstring expected = (c.withSpace ? L"\"" + program + L"\"" : program) + L" /silent \"" + folder +
                                  L"nemrik.ini\"";
    EXPECT_EQ(std::wstring(path), expected);
  }
}

TEST(SetupCommandLine, KeepsTheUnquotedFormByteForByte) {
  WCHAR path[SetupPathCapacity] = L"C:\\PROGRA~1\\AGENT\\";
  ASSERT_EQ(BuildSetupCommandLine(path).failedStep, SetupCommandStep::None);
  EXPECT_STREQ(path, L"C:\\PROGRA~1\\AGENT\\nemsup64.exe /silent \"C:\\PROGRA~1\\AGENT\\nemrik.ini\"");
}

TEST(SetupCommandLine, QuotesAProgramPathWithASpace) {
  WCHAR path[SetupPathCapacity] = L"C:\\Program Files\\Agent\\";
  ASSERT_EQ(BuildSetupCommandLine(path).failedStep, SetupCommandStep::None);
  EXPECT_STREQ(path,
               L"\"C:\\Program Files\\Agent\\nemsup64.exe\" /silent \"C:\\Program Files\\Agent\\nemrik.ini\"");
}

}  // namespace
