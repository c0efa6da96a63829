/*
 * Fetches the system's message for an error number into a buffer that the system allocates, copies
 * it into the caller's text and frees the system buffer.
 */
#include "base/system_error_text.h"

#include "base/bounded_string.h"
#include "base/unique_resource.h"

void GetSystemErrorText(DWORD code, LPWSTR text) {
  if (text == nullptr) return;
  LPWSTR systemText = nullptr;
  const DWORD flags = FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_FROM_SYSTEM;
  const DWORD length = ::FormatMessageW(flags, nullptr, code, LANG_USER_DEFAULT,
                                        reinterpret_cast<LPWSTR>(&systemText), 0, nullptr);
  // The owner is taken before the length check, so the buffer is freed on each return path.
  const torvane::unique_hlocal owner(systemText);
  if (length == 0 || systemText == nullptr) {
    text[0] = L'\0';
    return;
  }
  // The interface passes no capacity; the documented one bounds the copy.
  StringCchCopyW(text, SystemErrorTextCapacity, systemText);
}
