// Real temporary folders under C:\ for tests, removed with everything in them at the end.
#pragma once

#include "base/win.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace torvane::test {

class TempFolder {
 public:
  // A new folder "C:\TVxxxxxx\" (upper-case 8.3 names, so its short form is the same text).
  TempFolder();
  // A new folder whose path, with its trailing backslash, is exactly `length` characters long,
  // made of 8.3 components; 12 and from 14 up to 248.
  explicit TempFolder(std::size_t length);
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();

  // The folder's path with its trailing backslash.
  const std::wstring& path() const { return path_; }
  std::wstring operator/(std::wstring_view name) const { return path_ + std::wstring(name); }

  // Writes `bytes` to the file `name` in the folder (created or replaced).
  void WriteFile(std::wstring_view name, std::string_view bytes) const;
  // Copies the file `source` into the folder under `name`.
  void CopyIn(const std::wstring& source, std::wstring_view name) const;

 private:
  std::wstring root_;  // the top folder that the destructor removes
  std::wstring path_;
};

// Writes `bytes` to the file `path` (created or replaced); a failure fails the current test.
void WriteFileBytes(const std::wstring& path, std::string_view bytes);
// The names in `folder` (with its trailing backslash) that match `pattern`, "." and ".." left
// out, in the order the system lists them; files only when `filesOnly`.
std::vector<std::wstring> NamesIn(const std::wstring& folder, std::wstring_view pattern = L"*", bool filesOnly = false);
// Reads a whole file; empty when it cannot be read.
std::string ReadFileBytes(const std::wstring& path);
bool FileExists(const std::wstring& path);
// Removes a folder and everything under it.
void RemoveTree(const std::wstring& folder);

}  // namespace torvane::test
