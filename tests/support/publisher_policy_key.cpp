/*
 * Builds registry data for the machine's publisher policy value and writes or removes it under
 * HKEY_LOCAL_MACHINE, and locates the signing fixtures beside the test program and their
 * thumbprints. PublisherPolicyKey removes the keys both when built and when destroyed, so each
 * test starts and ends without a policy.
 */
#include "tests/support/publisher_policy_key.h"

#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

namespace torvane::test {

// {L"a", L"b"} gives the units a, NUL, b, NUL, NUL; an empty list gives one NUL, two bytes.
std::string MultiStringBytes(const std::vector<std::wstring>& entries) {
  std::wstring units;
  for (const std::wstring& entry : entries) {
    units += entry;
    units += L'\0';
  }
  units += L'\0';
  return std::string(reinterpret_cast<const char*>(units.data()), units.size() * sizeof(wchar_t));
}

std::wstring SigningFixture(const wchar_t* name) { return SelfFolder() + L"signing\\" + name; }

std::wstring FixtureThumbprint(const wchar_t* name) {
  std::string text = ReadFileBytes(SigningFixture(name) + L".sha256");
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  EXPECT_EQ(text.size(), 64u) << "no thumbprint for the fixture certificate";
  // Each byte becomes one wide unit, which is exact for ASCII hexadecimal digits.
  return std::wstring(text.begin(), text.end());
}

PublisherPolicyKey::PublisherPolicyKey() { Remove(); }

PublisherPolicyKey::~PublisherPolicyKey() { Remove(); }

void PublisherPolicyKey::Set(DWORD type, std::string_view bytes) const {
  unique_hkey key;
  // On failure ASSERT_EQ returns from Set at once, so no value is written.
  ASSERT_EQ(::RegCreateKeyExW(HKEY_LOCAL_MACHINE, kPolicyKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(), nullptr),
            ERROR_SUCCESS);
  // The system adds a terminator to string data when the unit after it is zero: a non-zero unit
  // after the bytes keeps unterminated data as it is.
  std::string buffer(bytes);
  // The two extra bytes lie past the size passed below, so they are never stored.
  buffer.append("\x01\x01", 2);
  ASSERT_EQ(::RegSetValueExW(key.get(), kPolicyValue, 0, type, reinterpret_cast<const BYTE*>(buffer.data()),
                             static_cast<DWORD>(bytes.size())),
            ERROR_SUCCESS);
}

// RegDeleteKeyW deletes only a key without subkeys, so "Upgrade" goes first; results are ignored
// because either key may be missing.
void PublisherPolicyKey::Remove() const {
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, kPolicyKey);
  ::RegDeleteKeyW(HKEY_LOCAL_MACHINE, L"SOFTWARE\\Policies\\torvane");
}

}  // namespace torvane::test
