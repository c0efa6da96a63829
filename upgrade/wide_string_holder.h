// An owning UTF-16 text that hands out ANSI or BSTR copies of itself, for libraries that take
// their strings in one of those forms.
#pragma once

#include "base/win.h"

#include <oleauto.h>

class CWideStringHolder {
 public:
  // Copies `pszText` (null holds nothing).
  explicit CWideStringHolder(LPCWSTR pszText);
  // Converts `pszText` from the ANSI code page; holds nothing when it cannot be converted.
  explicit CWideStringHolder(LPCSTR pszText);
  CWideStringHolder(const CWideStringHolder&) = delete;
  CWideStringHolder& operator=(const CWideStringHolder&) = delete;
  ~CWideStringHolder();

  // The held text, or null.
  LPCWSTR GetText() const { return m_pszText; }

  // Replaces any converted copy with the text in the ANSI code page; null when nothing is held
  // or the conversion or allocation fails. Valid until the next conversion or Release.
  LPSTR ToAnsi();
  // Replaces any converted copy with a BSTR copy; null on failure.
  BSTR ToBSTR();
  // Frees the converted copy and returns the held text.
  LPCWSTR Release();

 private:
  enum class ConvertedKind { None, Ansi, Bstr };

  LPWSTR m_pszText = nullptr;
  void* m_pConverted = nullptr;
  ConvertedKind m_kind = ConvertedKind::None;
};
