/*
 * Copies a built stub DLL into a test folder, writes the stub's settings file beside it and parses
 * the journal the stub leaves there. The destructor deletes all three files by name and leaves the
 * folder itself. The trust tests build one per case, call Configure before running the tool and
 * read Journal after it returns.
 */
#include "tests/trust/stub_folder.h"

#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace torvane::test {
namespace {

constexpr const wchar_t* kStub = L"svstub.dll";
constexpr const wchar_t* kSettings = L"svstub.ini";
constexpr const wchar_t* kJournal = L"svstub.journal";

std::wstring BuiltStub(StubBuild build) {
  // Both builds have the same file name, and the one without the unload export sits in a subfolder
  // of the test executable's folder, so the copy in the test folder always carries the one name
  // kStub.
  return SelfFolder() + (build == StubBuild::kWithoutUnload ? L"svstub_nounload\\" : L"") + kStub;
}

}  // namespace

StubFolder::StubFolder(std::wstring folder, StubBuild build) : folder_(std::move(folder)) {
  // kNone leaves the folder without any DLL, so a load of the stub from it fails.
  if (build == StubBuild::kNone) return;
  const std::wstring source = BuiltStub(build);
  // FALSE lets the copy overwrite an earlier one; EXPECT rather than ASSERT means a failed copy is
  // reported while the object is still fully built.
  EXPECT_TRUE(::CopyFileW(source.c_str(), (folder_ + kStub).c_str(), FALSE))
      << "copy " << testing::PrintToString(source) << ": " << ::GetLastError();
}

StubFolder::~StubFolder() {
  // Delete results are ignored, so a file that was never written, such as the journal when nothing
  // ran, is no error.
  for (const wchar_t* name : {kStub, kSettings, kJournal}) ::DeleteFileW((folder_ + name).c_str());
}

void StubFolder::Configure(const std::vector<std::string>& settings) const {
  std::string text = "[svstub]\r\n";
  for (const std::string& line : settings) text += line + "\r\n";
  const std::wstring path = folder_ + kSettings;
  // CREATE_ALWAYS truncates an earlier settings file, and an empty settings list still yields a
  // file holding only the section line.
  HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE) << "cannot create " << testing::PrintToString(path);
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  ::CloseHandle(file);
  // The handle is closed before this check, because a failing ASSERT in a void function returns
  // from it at once.
  ASSERT_TRUE(ok && written == text.size());
}

std::vector<std::string> StubFolder::Journal() const {
  const std::string bytes = ReadFileBytes(folder_ + kJournal);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    const std::size_t end = bytes.find("\r\n", start);
    if (end == std::string::npos) {
      // A final fragment without CRLF fails the test and is left out of the result; every earlier
      // line is still returned.
      ADD_FAILURE() << "journal line without its line end: " << bytes.substr(start);
      break;
    }
    lines.push_back(bytes.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace torvane::test
