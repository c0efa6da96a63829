/*
 * Checks that ExecFile's two failures, a null command line and a program that does not exist, each
 * return false and log exactly one entry line and one reason line, with the missing program's
 * command line logged before its error.
 */
#include "process/exec_file.h"

#include "base/unique_resource.h"

#include "tests/support/child_process.h"
#include "tests/support/log_reader.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace {

using torvane::test::ChildCommandLine;
using torvane::test::FileExists;
using torvane::test::LogEntry;
using torvane::test::TempFolder;
using Lines = std::vector<LogEntry>;

class ExecFileTest : public testing::Test {
 protected:
  torvane::test::LogFolder logs_;
  TempFolder folder_;
};

TEST_F(ExecFileTest, FailuresAreLoggedOnce) {
  EXPECT_FALSE(ExecFile(nullptr, 1));
  // The argument text rides on the path, so the whole string is the command line that ends up in
  // the log.
  std::wstring missing = folder_ / L"missing.exe /silent";
  EXPECT_FALSE(ExecFile(missing.data(), 1));
  EXPECT_EQ(torvane::test::ReadLogEntries(), (Lines{{L"ExecFile", L"Entry"},
                                                    {L"ExecFile", L"NULL parameter received"},
                                                    {L"ExecFile", L"Entry"},
                                                    {L"ExecFile", missing},
                                                    {L"ExecFile", L"CreateProcess failed for : (2)"}}));
}

}  // namespace
