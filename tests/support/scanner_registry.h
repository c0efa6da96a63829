// The scanner's application-path entry in the prefix's real HKEY_LOCAL_MACHINE, set as a test
// needs it and put back as it was afterwards, also when the test fails. Suites that use it share
// the ctest resource lock "torvane_scanner_key".
#pragma once

#include "base/win.h"

#include <string>
#include <string_view>
#include <vector>

namespace torvane::test {

inline constexpr const wchar_t* kScannerKey = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\App Paths\\Scanner.exe";

// UTF-16LE bytes of `text`, with its terminator unless `terminated` is false.
std::string TextBytes(std::wstring_view text, bool terminated = true);

class ScannerKey {
 public:
  // Remembers the key's values (or that there is no key).
  ScannerKey();
  ScannerKey(const ScannerKey&) = delete;
  ScannerKey& operator=(const ScannerKey&) = delete;
  // Puts back what it remembered: the values as they were, or no key at all.
  ~ScannerKey();

  // Writes "Path" with exactly these bytes and this type, creating the key when missing.
  void SetPath(DWORD type, std::string_view bytes) const;
  // "Path" as terminated REG_SZ text.
  void SetPath(std::wstring_view text) const { SetPath(REG_SZ, TextBytes(text)); }
  // The key without "Path"; no key at all.
  void RemovePath() const;
  void RemoveKey() const;

 private:
  struct Value {
    std::wstring name;
    DWORD type = REG_NONE;
    std::string bytes;
  };
  bool existed_ = false;
  std::vector<Value> saved_;
};

}  // namespace torvane::test
