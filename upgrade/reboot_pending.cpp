#include "upgrade/reboot_pending.h"

#include "base/bounded_string.h"
#include "base/module_path.h"
#include "base/unique_resource.h"

#include <fcntl.h>
#include <io.h>

#include <cwchar>

namespace {

constexpr DWORD RebootPathCapacity = 512;
constexpr const WCHAR* RebootMarkerFileName = L"InstRes.LST";
// "Reboot Required." and its UTF-16 NUL: 17 units of 2 bytes.
constexpr unsigned RebootMarkerLength = 34;
constexpr const WCHAR* RebootMarkerText = L"Reboot Required.";

}  // namespace

bool IsRebootPending() {
  WCHAR szPath[RebootPathCapacity] = {};
  // Zero-filled and far larger than what is read, so the text read is always terminated.
  WCHAR szText[RebootPathCapacity] = {};

  if (!GetModulePath(szPath, RebootPathCapacity)) return false;
  const std::size_t cchPath = wcsnlen(szPath, RebootPathCapacity);
  if (cchPath == 0 || szPath[cchPath - 1] != L'\\') {
    if (StringCchCatW(szPath, RebootPathCapacity, L"\\") < 0) return false;
  }
  // A cut path would name another file.
  if (StringCchCatW(szPath, RebootPathCapacity, RebootMarkerFileName) < 0) return false;

  // _wopen shares the file for reading and writing: the installer may hold it open.
  torvane::unique_fd file(::_wopen(szPath, _O_BINARY | _O_RDONLY));
  if (!file) return false;
  if (::_read(file.get(), szText, RebootMarkerLength) != static_cast<int>(RebootMarkerLength)) return false;
  file.reset();

  return ::_wcsicmp(szText, RebootMarkerText) == 0;
}
