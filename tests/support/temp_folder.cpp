#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace torvane::test {
namespace {

std::wstring NewRoot() {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 1000; ++attempt) {
    // Process id times 64 plus a counter, kept to 24 bits for six hex digits: process 5 with
    // counter 3 gives 323, 0x143, hence C:\TV000143.
    const unsigned id = (::GetCurrentProcessId() * 64u + counter++) & 0xFFFFFFu;
    WCHAR name[32];
    std::swprintf(name, 32, L"C:\\TV%06X", id);
    // A name already taken makes CreateDirectory fail, so the next counter value is tried.
    if (::CreateDirectoryW(name, nullptr)) return std::wstring(name) + L"\\";
  }
  ADD_FAILURE() << "could not create a temporary folder under C:\\";
  return L"C:\\";
}

}  // namespace

TempFolder::TempFolder() : root_(NewRoot()), path_(root_) {}

TempFolder::TempFolder(std::size_t length) : TempFolder() {
  // The root is 12 characters; every further component of n characters adds n + 1.
  if (length < path_.size() || length == path_.size() + 1 || length > 248) {
    ADD_FAILURE() << "no 8.3 folder of length " << length;
    return;
  }
  std::size_t remaining = length - path_.size();
  for (int index = 0; remaining > 0; ++index) {
    // At most 9 per component, an 8-letter name and its backslash; 19 remaining would leave 1
    // after 9 and 9, so it splits 9, 8, 2.
    std::size_t take = remaining < 9 ? remaining : 9;
    if (remaining - take == 1) take = 8;  // never leave a single character
    WCHAR name[16];
    std::swprintf(name, 16, L"D%07d", index);
    // The first take - 1 characters of D plus the seven-digit index, then a backslash.
    path_ += std::wstring(name, take - 1) + L"\\";
    remaining -= take;
    if (!::CreateDirectoryW(path_.c_str(), nullptr)) {
      ADD_FAILURE() << "CreateDirectory failed: " << ::GetLastError();
      return;
    }
  }
}

TempFolder::~TempFolder() {
  if (root_.size() > 3) RemoveTree(root_);
}

void TempFolder::WriteFile(std::wstring_view name, std::string_view bytes) const {
  WriteFileBytes(path_ + std::wstring(name), bytes);
}

std::vector<std::wstring> NamesIn(const std::wstring& folder, std::wstring_view pattern, bool filesOnly) {
  std::vector<std::wstring> names;
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW((folder + std::wstring(pattern)).c_str(), &entry);
  if (find == INVALID_HANDLE_VALUE) return names;
  do {
    const std::wstring name = entry.cFileName;
    if (name == L"." || name == L"..") continue;
    if (filesOnly && (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    names.push_back(name);
  } while (::FindNextFileW(find, &entry));
  ::FindClose(find);
  return names;
}

void WriteFileBytes(const std::wstring& file, std::string_view bytes) {
  HANDLE handle = ::CreateFileW(file.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE) << "cannot create " << ::testing::PrintToString(file);
  DWORD written = 0;
  const BOOL ok = ::WriteFile(handle, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  ::CloseHandle(handle);
  // A short write fails too, not only an error from WriteFile.
  ASSERT_TRUE(ok && written == bytes.size());
}

void TempFolder::CopyIn(const std::wstring& source, std::wstring_view name) const {
  const std::wstring target = path_ + std::wstring(name);
  ASSERT_TRUE(::CopyFileW(source.c_str(), target.c_str(), FALSE))
      << "copy " << ::testing::PrintToString(source) << ": " << ::GetLastError();
}

std::string ReadFileBytes(const std::wstring& path) {
  std::string bytes;
  // Full sharing lets a file that is still open elsewhere for writing or deletion be read.
  HANDLE handle = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return bytes;
  char block[65536];
  DWORD read = 0;
  while (::ReadFile(handle, block, sizeof(block), &read, nullptr) && read > 0) bytes.append(block, read);
  ::CloseHandle(handle);
  return bytes;
}

bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

void RemoveTree(const std::wstring& folder) {
  std::wstring base = folder;
  if (!base.empty() && base.back() != L'\\') base += L'\\';
  WIN32_FIND_DATAW entry;
  HANDLE find = ::FindFirstFileW((base + L"*").c_str(), &entry);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      const std::wstring name = entry.cFileName;
      if (name == L"." || name == L"..") continue;
      const std::wstring child = base + name;
      if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        RemoveTree(child);
      } else {
        ::SetFileAttributesW(child.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileW(child.c_str());
      }
    } while (::FindNextFileW(find, &entry));
    ::FindClose(find);
  }
  ::RemoveDirectoryW(base.c_str());
}

}  // namespace torvane::test
