/*
 * Prints the version that the running program's own version resource states. It finds the
 * program's file, loads its version block and takes the first language and code page the block
 * lists. It then reads that translation's FileVersion string. Any step that fails yields an empty
 * text, which the command reports as unreadable with exit 1.
 */
#include "tools/version_command.h"

#include "tools/command_table.h"
#include "tools/tool_output.h"

#include "base/bounded_string.h"
#include "base/win.h"

#include <new>
#include <string_view>

namespace {

constexpr DWORD kModulePathCapacity = 32768;

// The running program's own file; empty when the name does not fit.
std::wstring OwnFilePath() {
  std::wstring path(kModulePathCapacity, L'\0');
  const DWORD length = ::GetModuleFileNameW(nullptr, path.data(), kModulePathCapacity);
  // GetModuleFileNameW returns the full capacity when it has to cut the name, so a length that
  // reaches the capacity is treated as not fitting.
  if (length == 0 || length >= kModulePathCapacity) return {};
  path.resize(length);
  return path;
}

// The "FileVersion" string of the first translation the resource lists.
std::wstring FileVersionText(const std::wstring& path) {
  DWORD ignored = 0;
  const DWORD size = ::GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return {};
  std::vector<BYTE> block(size);
  if (!::GetFileVersionInfoW(path.c_str(), 0, size, block.data())) return {};

  struct Translation {
    WORD language;
    WORD codePage;
  };
  Translation* translation = nullptr;
  UINT length = 0;
  if (!::VerQueryValueW(block.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void**>(&translation),
                        &length) ||
      translation == nullptr || length < sizeof(Translation)) {
    return {};
  }
  WCHAR key[64];
  // The key names the translation as eight hexadecimal digits: language 0x0409 with code page
  // 0x04b0 gives "\StringFileInfo\040904b0\FileVersion".
  StringCchPrintfW(key, 64, L"\\StringFileInfo\\%04x%04x\\FileVersion", static_cast<unsigned>(translation->language),
                   static_cast<unsigned>(translation->codePage));
  WCHAR* value = nullptr;
  if (!::VerQueryValueW(block.data(), key, reinterpret_cast<void**>(&value), &length) || value == nullptr ||
      length == 0) {
    return {};
  }
  // The length counts the terminator when there is one; the text never runs past it.
  std::wstring_view text(value, length);
  const std::size_t end = text.find(L'\0');
  return std::wstring(text.substr(0, end));
}

}  // namespace

int RunVersionCommand(const std::vector<std::wstring>& args) {
  if (!args.empty()) return kWrongArguments;
  std::wstring version;
  try {
    const std::wstring path = OwnFilePath();
    if (!path.empty()) version = FileVersionText(path);
  } catch (const std::bad_alloc&) {
    version.clear();
  }
  if (version.empty()) {
    Say("version: the program's version resource cannot be read");
    return 1;
  }
  Say("tvupgrade " + Utf8(version));
  return 0;
}
