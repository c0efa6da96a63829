// Bounded wide-string operations with the contract of the Windows SDK's strsafe functions of
// the same names. Every capacity counts UTF-16 units and includes the terminator. Callers test
// only whether the result is negative. Never include <strsafe.h> beside this header: it defines
// inline functions of the same names.
#pragma once

#include "base/win.h"

#include <cstddef>

// Largest capacity the operations accept.
constexpr std::size_t STRSAFE_MAX_CCH = 2147483647;
// The capacity is 0 or above STRSAFE_MAX_CCH, or (concatenation) the destination holds no
// terminator within its capacity; the destination is untouched.
constexpr HRESULT STRSAFE_E_INVALID_PARAMETER = static_cast<HRESULT>(0x80070057);
// The result did not fit; the destination holds the truncated text, terminated.
constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007A);

// Copies `pszSrc` into `pszDest`. S_OK when it fit whole.
HRESULT StringCchCopyW(LPWSTR pszDest, std::size_t cchDest, LPCWSTR pszSrc);

// Appends `pszSrc` to the terminated text in `pszDest`. S_OK when it fit whole.
HRESULT StringCchCatW(LPWSTR pszDest, std::size_t cchDest, LPCWSTR pszSrc);

// Formats into `pszDest` with the Microsoft wide conventions: %s takes a wide string, %S a
// narrow one. S_OK when the whole output fit.
HRESULT StringCchPrintfW(LPWSTR pszDest, std::size_t cchDest, LPCWSTR pszFormat, ...);
