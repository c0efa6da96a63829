/*
 * Output helpers shared by the commands. They convert wide text to UTF-8, trim the system's error
 * texts and join them to their codes, and print each line to stdout with its line break.
 */
#include "tools/tool_output.h"

#include "base/system_error_text.h"

#include <cstdio>

std::string Utf8(std::wstring_view text) {
  if (text.empty()) return {};
  // The first call measures the UTF-8 size and the second fills a string of exactly that size; a
  // failed measure yields an empty string.
  const int size = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                         nullptr);
  std::string result(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), size, nullptr,
                          nullptr);
  }
  return result;
}

void Say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

std::string SystemText(DWORD dwCode) {
  WCHAR szText[SystemErrorTextCapacity];
  GetSystemErrorText(dwCode, szText);
  std::wstring_view text(szText);
  while (!text.empty() && (text.back() == L'\r' || text.back() == L'\n' || text.back() == L' ')) text.remove_suffix(1);
  return Utf8(text);
}

std::string ErrorDescription(DWORD dwCode) {
  std::string description = std::to_string(dwCode);
  const std::string text = SystemText(dwCode);
  if (!text.empty()) {
    description += ' ';
    description += text;
  }
  return description;
}
