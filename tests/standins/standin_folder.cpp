#include "tests/standins/standin_folder.h"

#include "tests/support/child_process.h"
#include "tests/support/loopback_servers.h"
#include "tests/support/program_folder.h"

#include <gtest/gtest.h>

namespace torvane::test {

StandinFolder::StandinFolder() {
  CopyFromBin(folder_.path(), kProductStandins);
}

HMODULE StandinFolder::Load(std::wstring_view dll) {
  const std::wstring path = folder_ / dll;
  unique_hmodule module(::LoadLibraryW(path.c_str()));
  if (!module) {
    ADD_FAILURE() << "cannot load " << ::testing::PrintToString(path) << ": error " << ::GetLastError();
    return nullptr;
  }
  modules_.push_back(std::move(module));
  return modules_.back().get();
}

std::vector<std::string> StandinFolder::Journal(std::wstring_view name) const {
  return SplitLines(ReadFileBytes(folder_ / name));
}

std::vector<std::wstring> StandinFolder::FilesMatching(std::wstring_view pattern) const {
  return NamesIn(folder_.path(), pattern);
}

bool MatchesPattern(std::string_view pattern, std::string_view text) {
  const std::size_t star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  if (text.substr(0, star) != pattern.substr(0, star)) return false;
  const std::string_view rest = pattern.substr(star + 1);
  // Tries every possible length for the run the star stands for, from empty to the whole rest of
  // text, and recurses on the pattern after it. For example, "a*c" against "abc" fails on "bc",
  // then matches on "c".
  for (std::size_t from = star; from <= text.size(); ++from) {
    if (MatchesPattern(rest, text.substr(from))) return true;
  }
  return false;
}

}  // namespace torvane::test
