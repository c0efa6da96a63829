// The machine's publisher policy in the prefix's real HKEY_LOCAL_MACHINE
// ("SOFTWARE\Policies\torvane\Upgrade", value "TrustedPublishers"), set as a test needs it and
// removed afterwards, also when the test fails. Suites that use it, and suites that install
// while it may be set, hold the ctest resource lock "torvane_policy".
#pragma once

#include "base/win.h"

#include <string>
#include <string_view>
#include <vector>

namespace torvane::test {

inline constexpr const wchar_t* kPolicyKey = L"SOFTWARE\\Policies\\torvane\\Upgrade";
inline constexpr const wchar_t* kPolicyValue = L"TrustedPublishers";

// REG_MULTI_SZ bytes (UTF-16LE) of `entries`: each with its NUL, then the list's NUL.
std::string MultiStringBytes(const std::vector<std::wstring>& entries);

// The thumbprint (64 hexadecimal digits, as sha256sum printed it at build time) of the fixture
// certificate `name` ("root", "intermediate", "publisher", "other").
std::wstring FixtureThumbprint(const wchar_t* name);
// The path of a publisher fixture in the build's "signing" folder beside the test program.
std::wstring SigningFixture(const wchar_t* name);

class PublisherPolicyKey {
 public:
  // Starts from no policy: removes what an earlier, interrupted run may have left.
  PublisherPolicyKey();
  PublisherPolicyKey(const PublisherPolicyKey&) = delete;
  PublisherPolicyKey& operator=(const PublisherPolicyKey&) = delete;
  // Removes the value and the keys "Upgrade" and "torvane" under "SOFTWARE\Policies".
  ~PublisherPolicyKey();

  // Writes the value with exactly these bytes and this type, creating the key when missing.
  void Set(DWORD type, std::string_view bytes) const;
  // Pins `entries` as a terminated REG_MULTI_SZ list.
  void Pin(const std::vector<std::wstring>& entries) const { Set(REG_MULTI_SZ, MultiStringBytes(entries)); }
  void Remove() const;
};

}  // namespace torvane::test
