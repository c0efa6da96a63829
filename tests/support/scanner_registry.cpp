/*
 * Saves, changes and restores the scanner's key under HKEY_LOCAL_MACHINE in the 64-bit view.
 * ScannerKey copies every value of the key when built, if the key exists; the destructor deletes
 * the key and, when it existed, recreates it with the saved names, types and bytes. SetPath writes
 * "Path" with exact bytes and checks the stored size, and TextBytes builds such bytes with or
 * without a terminator.
 */
#include "tests/support/scanner_registry.h"

#include "base/unique_resource.h"

#include <gtest/gtest.h>

namespace torvane::test {
namespace {

// The view in which the readers' 64-bit choice looks; for this 64-bit program it is its own.
constexpr REGSAM kView = KEY_WOW64_64KEY;

unique_hkey OpenKey(REGSAM access) {
  unique_hkey key;
  // Any failure resets the handle so callers can test it for emptiness.
  if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, kScannerKey, 0, access | kView, key.put()) != ERROR_SUCCESS) key.reset();
  return key;
}

unique_hkey CreateKey() {
  unique_hkey key;
  // Creates the key when missing, so SetPath and RemovePath work whether or not it existed.
  const LSTATUS status = ::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kScannerKey, 0, nullptr, 0, KEY_SET_VALUE | KEY_QUERY_VALUE | kView,
                                           nullptr, key.put(), nullptr);
  EXPECT_EQ(status, ERROR_SUCCESS) << "cannot create the scanner's key";
  return key;
}

// Writes the value with exactly these bytes. The system adds a terminator to string data whose
// last unit is not zero when the unit after the data is zero; non-zero bytes behind the data keep
// an unterminated value unterminated.
LSTATUS SetValueExactly(HKEY key, const wchar_t* name, DWORD type, std::string_view bytes) {
  std::string data(bytes);
  // The four 0xFF bytes lie outside the size passed, so they are not stored; they only keep the
  // unit after the data non-zero.
  data.append(4, '\xFF');
  return ::RegSetValueExW(key, name, 0, type, reinterpret_cast<const BYTE*>(data.data()), static_cast<DWORD>(bytes.size()));
}

void DeleteKey() {
  const LSTATUS status = ::RegDeleteKeyExW(HKEY_LOCAL_MACHINE, kScannerKey, kView, 0);
  // A missing key counts as success, so deleting it twice, by RemoveKey and then the destructor,
  // passes.
  EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << "cannot remove the scanner's key: " << status;
}

}  // namespace

// L"ab" gives 4 bytes, or 6 when terminated.
std::string TextBytes(std::wstring_view text, bool terminated) {
  std::string bytes(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
  if (terminated) bytes.append(sizeof(wchar_t), '\0');
  return bytes;
}

ScannerKey::ScannerKey() {
  const unique_hkey key = OpenKey(KEY_QUERY_VALUE);
  if (!key) return;
  existed_ = true;
  for (DWORD index = 0;; ++index) {
    WCHAR name[16384];
    // Reset each turn because the call overwrites it with the name's length.
    DWORD cchName = 16384;
    DWORD type = REG_NONE;
    DWORD cbData = 0;
    // This first call asks only for name, type and size; any result but ERROR_SUCCESS, including
    // the end of the values, ends the loop.
    if (::RegEnumValueW(key.get(), index, name, &cchName, nullptr, &type, nullptr, &cbData) != ERROR_SUCCESS) break;
    Value value{std::wstring(name, cchName), type, std::string(cbData, '\0')};
    cbData = static_cast<DWORD>(value.bytes.size());
    ::RegQueryValueExW(key.get(), value.name.c_str(), nullptr, &value.type,
                       reinterpret_cast<BYTE*>(value.bytes.data()), &cbData);
    // The data is then read by name into a buffer of that size, and only the byte count the query
    // reported is kept.
    value.bytes.resize(cbData);
    saved_.push_back(std::move(value));
  }
}

ScannerKey::~ScannerKey() {
  DeleteKey();
  // When the key did not exist before, deleting it is the whole restore.
  if (!existed_) return;
  const unique_hkey key = CreateKey();
  for (const Value& value : saved_) {
    SetValueExactly(key.get(), value.name.c_str(), value.type, value.bytes);
  }
}

void ScannerKey::SetPath(DWORD type, std::string_view bytes) const {
  const unique_hkey key = CreateKey();
  const LSTATUS status = SetValueExactly(key.get(), L"Path", type, bytes);
  ASSERT_EQ(status, ERROR_SUCCESS) << "cannot write \"Path\"";
  DWORD cbStored = 0;
  ASSERT_EQ(::RegQueryValueExW(key.get(), L"Path", nullptr, nullptr, nullptr, &cbStored), ERROR_SUCCESS);
  // Equal sizes show the system added no terminator to the written bytes.
  ASSERT_EQ(cbStored, bytes.size()) << "\"Path\" is not stored byte for byte";
}

void ScannerKey::RemovePath() const {
  const unique_hkey key = CreateKey();
  const LSTATUS status = ::RegDeleteValueW(key.get(), L"Path");
  EXPECT_TRUE(status == ERROR_SUCCESS || status == ERROR_FILE_NOT_FOUND) << "cannot remove \"Path\": " << status;
}

void ScannerKey::RemoveKey() const { DeleteKey(); }

}  // namespace torvane::test
