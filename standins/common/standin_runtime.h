// What the DLL stand-ins ("dastrel.dll", "tarnmisc.dll", "kovrasm.dll") share: the folder they
// were loaded from, their INI settings beside them, and their journal of calls beside them.
// Each DLL links this code statically, so "this module" is always the DLL itself.
//
// Journal lines are UTF-8: "<Function> key=value key=value ...", one per call, ended by CR LF.
// Values are written as they are (no quoting); a null string argument is written "(null)".
#pragma once

#include "base/win.h"

#include <string>
#include <string_view>

namespace torvane::standin {

// The DLL that holds this code.
HMODULE ThisModule();

// The folder of the DLL with a trailing backslash; empty when it cannot be found.
std::wstring ThisFolder();

// File name (no folder) of the module that holds `address`, such as an export's return
// address; "?" when no module holds it.
std::wstring ModuleNameAt(const void* address);

// UTF-8 form of UTF-16 text.
std::string Utf8(std::wstring_view text);

// Settings from section `section` of the INI file `iniName` beside the DLL, read at the moment
// of asking (so a test may change the file between two calls). A missing file, section or key
// gives the fallback.
class Settings {
 public:
  Settings(const wchar_t* iniName, const wchar_t* section);

  std::wstring Text(const wchar_t* key, const wchar_t* fallback = L"") const;
  // A decimal or 0x-hexadecimal number; the fallback when the key is missing or not a number.
  unsigned long long Number(const wchar_t* key, unsigned long long fallback) const;
  bool Flag(const wchar_t* key) const { return Number(key, 0) == 1; }

 private:
  std::wstring path_;
  std::wstring section_;
};

// One journal line, built up field by field and appended beside the DLL in one write.
class JournalLine {
 public:
  explicit JournalLine(const char* function);

  JournalLine& Add(const char* key, std::string_view utf8Value);
  JournalLine& Add(const char* key, const wchar_t* value);  // null: "(null)"
  JournalLine& Add(const char* key, const std::wstring& value) { return Add(key, value.c_str()); }
  JournalLine& AddNumber(const char* key, unsigned long long value);

  // Appends the line to `journalName` beside the DLL. Writers in several processes are
  // serialised, so lines never tear or overwrite each other.
  void AppendTo(const wchar_t* journalName) const;

 private:
  std::string text_;
};

}  // namespace torvane::standin
