#include "base/bounded_string.h"

#include <cstdarg>
#include <cwchar>

namespace {

bool IsValidCapacity(std::size_t cch) { return cch >= 1 && cch <= STRSAFE_MAX_CCH; }

// Copies while room remains, the source goes on and fewer than `cchMaxCopy` units are
// copied; terminates inside the room. `cchRoom` is at least 1.
HRESULT CopyBounded(LPWSTR pszDest, std::size_t cchRoom, LPCWSTR pszSrc, std::size_t cchMaxCopy) {
  while (cchRoom != 0 && cchMaxCopy != 0 && *pszSrc != L'\0') {
    *pszDest++ = *pszSrc++;
    --cchRoom;
    --cchMaxCopy;
  }
  HRESULT result = S_OK;
  if (cchRoom == 0) {
    --pszDest;  // the room ran out: the last copied unit gives way to the terminator
    result = STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  *pszDest = L'\0';
  return result;
}

}  // namespace

HRESULT StringCchCopyW(LPWSTR pszDest, std::size_t cchDest, LPCWSTR pszSrc) {
  if (pszDest == nullptr || !IsValidCapacity(cchDest)) return STRSAFE_E_INVALID_PARAMETER;
  if (pszSrc == nullptr) pszSrc = L"";
  return CopyBounded(pszDest, cchDest, pszSrc, STRSAFE_MAX_CCH - 1);
}

HRESULT StringCchCatW(LPWSTR pszDest, std::size_t cchDest, LPCWSTR pszSrc) {
  if (pszDest == nullptr || !IsValidCapacity(cchDest)) return STRSAFE_E_INVALID_PARAMETER;
  const std::size_t cchExisting = wcsnlen(pszDest, cchDest);
  if (cchExisting == cchDest) return STRSAFE_E_INVALID_PARAMETER;  // no terminator
  if (pszSrc == nullptr) pszSrc = L"";
  return CopyBounded(pszDest + cchExisting, cchDest - cchExisting, pszSrc, STRSAFE_MAX_CCH);
}

HRESULT StringCchPrintfW(LPWSTR pszDest, std::size_t cchDest, LPCWSTR pszFormat, ...) {
  if (pszDest == nullptr || !IsValidCapacity(cchDest)) return STRSAFE_E_INVALID_PARAMETER;
  if (pszFormat == nullptr) {
    *pszDest = L'\0';
    return STRSAFE_E_INVALID_PARAMETER;
  }
  const std::size_t cchMax = cchDest - 1;
  va_list args;
  va_start(args, pszFormat);
  // The C runtime's own _vsnwprintf keeps the Microsoft meaning of %s in wide formats (the
  // ISO swprintf of mingw-w64 reads it as a narrow string). It returns -1 when the output is
  // longer than cchMax or on a formatting error, and does not terminate an exact fit.
  const int written = _vsnwprintf(pszDest, cchMax, pszFormat, args);
  va_end(args);
  if (written < 0) {
    pszDest[cchMax] = L'\0';
    return STRSAFE_E_INSUFFICIENT_BUFFER;
  }
  pszDest[written] = L'\0';
  return S_OK;
}
