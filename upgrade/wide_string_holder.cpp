#include "upgrade/wide_string_holder.h"

#include <cwchar>
#include <new>

namespace {

// A fresh copy of `text` on the heap, or null.
LPWSTR CopyOf(LPCWSTR text) {
  const std::size_t length = wcslen(text);
  LPWSTR copy = new (std::nothrow) WCHAR[length + 1];
  if (copy != nullptr) wmemcpy(copy, text, length + 1);
  return copy;
}

}  // namespace

CWideStringHolder::CWideStringHolder(LPCWSTR pszText) {
  if (pszText != nullptr) m_pszText = CopyOf(pszText);
}

CWideStringHolder::CWideStringHolder(LPCSTR pszText) {
  if (pszText == nullptr) return;
  // Text that the ANSI code page cannot convert gives 0 units: nothing is held.
  const int needed = ::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, pszText, -1, nullptr, 0);
  if (needed <= 0) return;
  m_pszText = new (std::nothrow) WCHAR[static_cast<std::size_t>(needed)];
  if (m_pszText == nullptr) return;
  if (::MultiByteToWideChar(CP_ACP, MB_PRECOMPOSED, pszText, -1, m_pszText, needed) == 0) {
    delete[] m_pszText;
    m_pszText = nullptr;
  }
}

CWideStringHolder::~CWideStringHolder() {
  Release();
  delete[] m_pszText;
}

LPSTR CWideStringHolder::ToAnsi() {
  Release();
  if (m_pszText == nullptr) return nullptr;
  // A character without an exact ANSI form would come out as '?' or a look-alike and name
  // another URL or file: such text has no ANSI copy.
  BOOL usedDefault = FALSE;
  const int needed =
      ::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, m_pszText, -1, nullptr, 0, nullptr, &usedDefault);
  if (needed <= 0 || usedDefault) return nullptr;
  char* ansi = new (std::nothrow) char[static_cast<std::size_t>(needed)];
  if (ansi == nullptr) return nullptr;
  if (::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, m_pszText, -1, ansi, needed, nullptr, &usedDefault) == 0 ||
      usedDefault) {
    delete[] ansi;
    return nullptr;
  }
  m_pConverted = ansi;
  m_kind = ConvertedKind::Ansi;
  return ansi;
}

BSTR CWideStringHolder::ToBSTR() {
  Release();
  if (m_pszText == nullptr) return nullptr;
  BSTR copy = ::SysAllocString(m_pszText);
  if (copy == nullptr) return nullptr;
  m_pConverted = copy;
  m_kind = ConvertedKind::Bstr;
  return copy;
}

LPCWSTR CWideStringHolder::Release() {
  if (m_kind == ConvertedKind::Ansi) {
    delete[] static_cast<char*>(m_pConverted);
  } else if (m_kind == ConvertedKind::Bstr) {
    ::SysFreeString(static_cast<BSTR>(m_pConverted));
  }
  m_pConverted = nullptr;
  m_kind = ConvertedKind::None;
  return m_pszText;
}
