// The process's current folder, put back at the end of a scope (a test that changed it and
// failed leaves it as it was, and a temporary folder that was current can still be removed).
#pragma once

#include <string>

namespace torvane::test {

class CurrentFolder {
 public:
  // Keeps the current folder.
  CurrentFolder();
  // Keeps the current folder and makes `folder` current.
  explicit CurrentFolder(const std::wstring& folder);
  CurrentFolder(const CurrentFolder&) = delete;
  CurrentFolder& operator=(const CurrentFolder&) = delete;
  ~CurrentFolder();

  // Makes `folder` current; fails the current test and answers false when it cannot.
  bool Set(const std::wstring& folder) const;

 private:
  std::wstring saved_;
};

}  // namespace torvane::test
