// The bounded registry read against the prefix's real registry (a key of this test program's own
// under HKEY_CURRENT_USER, removed afterwards): never more bytes than allowed, the text always
// terminated after the returned whole units, whatever the stored data holds; the buffer ends right
// before a page without access, so a write one unit too far faults.
#include "base/registry_value.h"

#include "base/unique_resource.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct Row {
  const char* name;
  DWORD type;
  std::string stored;   // the value's bytes exactly
  DWORD cbMax;          // bytes the read may take
  DWORD cchBuffer;      // units of the buffer
  LSTATUS status;
  DWORD cbData;         // bytes returned (on success)
  std::wstring text;    // the buffer's text up to its first NUL (on success)
};

std::string Units(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(wchar_t));
}

const Row kRows[] = {
    {"Terminated", REG_SZ, Units(std::wstring(L"abc") + L'\0'), 16, 9, ERROR_SUCCESS, 8, L"abc"},
    {"Unterminated", REG_SZ, Units(L"abcd"), 16, 9, ERROR_SUCCESS, 8, L"abcd"},
    {"OddLastByteDropped", REG_SZ, Units(L"abc") + "x", 16, 9, ERROR_SUCCESS, 7, L"abc"},
    {"FillsTheReadExactly", REG_SZ, Units(L"abcdefgh"), 16, 9, ERROR_SUCCESS, 16, L"abcdefgh"},
    {"OneByteMoreThanAllowed", REG_SZ, Units(L"abcdefgh") + "x", 16, 9, ERROR_MORE_DATA, 0, L""},
    {"AnyType", REG_BINARY, std::string("\x41\x00\x42\x00", 4), 16, 9, ERROR_SUCCESS, 4, L"AB"},
    {"Empty", REG_MULTI_SZ, std::string(), 16, 9, ERROR_SUCCESS, 0, L""},
    // The read must leave a unit for the terminator.
    {"NoRoomForTheTerminator", REG_SZ, Units(L"ab"), 16, 8, ERROR_INVALID_PARAMETER, 0, L""},
};

const std::wstring kKey = L"Software\\torvane-tests\\registry_value_" + std::to_wstring(::GetCurrentProcessId());

class RegistryValue : public testing::TestWithParam<Row> {
 protected:
  ~RegistryValue() override {
    ::RegDeleteKeyW(HKEY_CURRENT_USER, kKey.c_str());
    ::RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\torvane-tests");
  }
};

TEST_P(RegistryValue, ReadsBoundedAndTerminated) {
  const Row& row = GetParam();
  {
    torvane::unique_hkey key;
    ASSERT_EQ(::RegCreateKeyExW(HKEY_CURRENT_USER, kKey.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, key.put(),
                                nullptr),
              ERROR_SUCCESS);
    // A non-zero unit after the data keeps the system from adding a terminator.
    const std::string buffer = row.stored + std::string("\x01\x01", 2);
    ASSERT_EQ(::RegSetValueExW(key.get(), L"V", 0, row.type, reinterpret_cast<const BYTE*>(buffer.data()),
                               static_cast<DWORD>(row.stored.size())),
              ERROR_SUCCESS);
  }
  SYSTEM_INFO info{};
  ::GetSystemInfo(&info);
  BYTE* pages = static_cast<BYTE*>(::VirtualAlloc(nullptr, 2 * info.dwPageSize, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
  ASSERT_NE(pages, nullptr);
  DWORD old = 0;
  ASSERT_TRUE(::VirtualProtect(pages + info.dwPageSize, info.dwPageSize, PAGE_NOACCESS, &old));
  WCHAR* buffer = reinterpret_cast<WCHAR*>(pages + info.dwPageSize) - row.cchBuffer;
  for (DWORD i = 0; i < row.cchBuffer; ++i) buffer[i] = L'#';

  DWORD dwType = 0;
  DWORD cbData = 0;
  const LSTATUS status = torvane::ReadRegistryValue(HKEY_CURRENT_USER, kKey.c_str(), KEY_QUERY_VALUE, L"V", buffer,
                                                    row.cchBuffer, row.cbMax, &dwType, &cbData);
  EXPECT_EQ(status, row.status);
  if (status == ERROR_SUCCESS) {
    EXPECT_EQ(dwType, row.type);
    EXPECT_EQ(cbData, row.cbData);
    EXPECT_EQ(std::wstring(buffer), row.text);
  }
  ::VirtualFree(pages, 0, MEM_RELEASE);
}

INSTANTIATE_TEST_SUITE_P(Rows, RegistryValue, testing::ValuesIn(kRows),
                         [](const testing::TestParamInfo<Row>& item) { return std::string(item.param.name); });

TEST(RegistryValueMissing, KeyAndValueMissingAreNotFound) {
  WCHAR buffer[8] = {};
  DWORD dwType = 0;
  DWORD cbData = 0;
  EXPECT_EQ(torvane::ReadRegistryValue(HKEY_CURRENT_USER, L"Software\\torvane-tests\\no such key", KEY_QUERY_VALUE,
                                       L"V", buffer, 8, 8, &dwType, &cbData),
            ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(torvane::ReadRegistryValue(HKEY_CURRENT_USER, L"Software", KEY_QUERY_VALUE, L"no such value", buffer, 8, 8,
                                       &dwType, &cbData),
            ERROR_FILE_NOT_FOUND);
}

}  // namespace
