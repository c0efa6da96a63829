#include "base/directory_tree.h"

#include "base/bounded_string.h"

#include <cwchar>

bool CreateDirectoryTree(LPCWSTR path) {
  if (path == nullptr) {
    ::SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }

  // A path that does not fit is refused whole: creating the folders of a cut path would build
  // a tree the caller never asked for.
  WCHAR szPath[DirectoryTreeCapacity] = {};
  if (FAILED(StringCchCopyW(szPath, DirectoryTreeCapacity, path))) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }
  const std::size_t length = wcslen(szPath);
  if ((length == 0 || szPath[length - 1] != L'\\') && FAILED(StringCchCatW(szPath, DirectoryTreeCapacity, L"\\"))) {
    ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;
  }

  // The prefix never grows longer than the copy it is taken from, so it always fits.
  WCHAR szPrefix[DirectoryTreeCapacity] = {};
  std::size_t prefixLength = 0;
  const WCHAR* cursor = szPath;
  while (*cursor != L'\0') {
    while (*cursor == L'\\') ++cursor;
    if (*cursor == L'\0') break;
    const WCHAR* componentEnd = wcschr(cursor, L'\\');
    const std::size_t componentLength = static_cast<std::size_t>(componentEnd - cursor);
    wmemcpy(szPrefix + prefixLength, cursor, componentLength);
    prefixLength += componentLength;
    szPrefix[prefixLength] = L'\0';

    if (::GetFileAttributesW(szPrefix) == INVALID_FILE_ATTRIBUTES && !::CreateDirectoryW(szPrefix, nullptr)) {
      return false;
    }

    szPrefix[prefixLength++] = L'\\';
    szPrefix[prefixLength] = L'\0';
    cursor = componentEnd;
  }
  return true;
}
