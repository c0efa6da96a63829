/*
 * Converts text in two passes: the first call, given no buffer, returns the units the result
 * needs, terminator included, and the second call writes only when that fits the caller's size.
 */
#include "base/text_conversion.h"

bool WideToAnsi(LPCWSTR wide, LPSTR ansi, int ansiSize) {
  if (wide == nullptr || ansi == nullptr) return false;
  const int needed = ::WideCharToMultiByte(CP_ACP, 0, wide, -1, nullptr, 0, nullptr, nullptr);
  if (needed == 0 || needed > ansiSize) return false;
  return ::WideCharToMultiByte(CP_ACP, 0, wide, -1, ansi, needed, nullptr, nullptr) != 0;
}

bool AnsiToWide(LPCSTR ansi, LPWSTR wide, int wideCount) {
  if (ansi == nullptr || wide == nullptr) return false;
  const int needed = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi, -1, nullptr, 0);
  if (needed == 0 || needed > wideCount) return false;
  return ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, ansi, -1, wide, needed) != 0;
}
