// The DACL rebuild of GrantFileAccess on descriptors in memory. Wine keeps no DACL on files, so
// what a grant writes is judged here: SDDL in, SDDL and control out, and, for entries that SDDL
// cannot carry under Wine (object, callback and short entries), the list's bytes.
#include "system/file_access_internal.h"

#include "tests/rights/security_text.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using torvane::test::DaclSddl;
using torvane::test::DescriptorFromSddl;
using torvane::test::SidFromString;

constexpr SECURITY_DESCRIPTOR_CONTROL kPresent = SE_DACL_PRESENT;
constexpr SECURITY_DESCRIPTOR_CONTROL kAutoInherited = SE_DACL_PRESENT | SE_DACL_AUTO_INHERIT_REQ | SE_DACL_AUTO_INHERITED;
constexpr SECURITY_DESCRIPTOR_CONTROL kProtected = SE_DACL_PRESENT | SE_DACL_PROTECTED;
constexpr SECURITY_DESCRIPTOR_CONTROL kProtectedAutoInherited = kAutoInherited | SE_DACL_PROTECTED;

constexpr DWORD kFullControl = 0x001F01FF;
constexpr DWORD kReadAndExecute = 0x001200A9;

SECURITY_DESCRIPTOR_CONTROL ControlOf(PSECURITY_DESCRIPTOR pDescriptor) {
  SECURITY_DESCRIPTOR_CONTROL control = 0;
  DWORD revision = 0;
  EXPECT_TRUE(::GetSecurityDescriptorControl(pDescriptor, &control, &revision)) << ::GetLastError();
  return control;
}

struct SddlCase {
  const char* name;
  const wchar_t* before;
  const wchar_t* account;  // SID string
  DWORD mask;
  bool directory;
  const wchar_t* after;
  SECURITY_DESCRIPTOR_CONTROL control;
};

const SddlCase kSddlCases[] = {
    {"explicit entries only: the new entry goes last", L"D:(A;;FA;;;SY)(A;;FA;;;BA)", L"WD", GENERIC_ALL, false,
     L"D:(A;;FA;;;SY)(A;;FA;;;BA)(A;;GA;;;WD)", kPresent},
    {"the account's explicit allow and deny entries are replaced",
     L"D:(D;;0x1200a9;;;WD)(A;;FA;;;SY)(A;;0x1200a9;;;WD)", L"WD", GENERIC_ALL, false, L"D:(A;;FA;;;SY)(A;;GA;;;WD)",
     kPresent},
    {"the mask replaces the account's old one, not merged with it", L"D:(A;;FA;;;BU)(A;;FA;;;SY)", L"BU",
     kReadAndExecute, false, L"D:(A;;FA;;;SY)(A;;0x1200a9;;;BU)", kPresent},
    {"only inherited entries: the new entry comes first, AI asks for AR",
     L"D:AI(A;ID;FA;;;SY)(A;ID;0x1200a9;;;BU)", L"WD", GENERIC_ALL, false,
     L"D:ARAI(A;;GA;;;WD)(A;ID;FA;;;SY)(A;ID;0x1200a9;;;BU)", kAutoInherited},
    {"an inherited entry of the account stays, behind the new one", L"D:AI(A;;FA;;;SY)(A;ID;0x1200a9;;;WD)", L"WD",
     GENERIC_ALL, false, L"D:ARAI(A;;FA;;;SY)(A;;GA;;;WD)(A;ID;0x1200a9;;;WD)", kAutoInherited},
    {"an explicit entry behind the first inherited one is left where it is",
     L"D:(A;ID;FA;;;SY)(A;;0x1200a9;;;WD)", L"WD", GENERIC_ALL, false,
     L"D:(A;;GA;;;WD)(A;ID;FA;;;SY)(A;;0x1200a9;;;WD)", kPresent},
    {"a directory: an entry for the files in it, then one for itself and its subdirectories",
     L"D:AI(A;OICI;FA;;;SY)(A;OICIID;FA;;;BA)", L"WD", GENERIC_ALL, true,
     L"D:ARAI(A;OICI;FA;;;SY)(A;OIIO;GA;;;WD)(A;CI;GA;;;WD)(A;OICIID;FA;;;BA)", kAutoInherited},
    {"a directory's earlier grant is replaced by the new pair", L"D:(A;OIIO;FA;;;WD)(A;CI;FA;;;WD)(A;OICI;FA;;;SY)",
     L"WD", kReadAndExecute, true, L"D:(A;OICI;FA;;;SY)(A;OIIO;0x1200a9;;;WD)(A;CI;0x1200a9;;;WD)", kPresent},
    {"a protected list stays protected", L"D:P(A;;FA;;;SY)", L"WD", GENERIC_ALL, false,
     L"D:P(A;;FA;;;SY)(A;;GA;;;WD)", kProtected},
    {"a protected, auto-inherited list keeps P beside AR and AI", L"D:PAI(A;;FA;;;SY)(A;;FA;;;BA)", L"WD",
     GENERIC_ALL, false, L"D:PARAI(A;;FA;;;SY)(A;;FA;;;BA)(A;;GA;;;WD)", kProtectedAutoInherited},
    {"an empty list (nobody has access) gets the new entry alone", L"D:", L"BA", kFullControl, false,
     L"D:(A;;FA;;;BA)", kPresent},
};

TEST(DaclRebuild, BuildsTheCanonicalListAndASecondGrantBuildsTheSame) {
  for (const SddlCase& c : kSddlCases) {
    SCOPED_TRACE(c.name);
    const torvane::unique_hlocal before = DescriptorFromSddl(c.before);
    const torvane::unique_hlocal account = SidFromString(c.account);
    ASSERT_TRUE(before && account) << ::GetLastError();

    RebuiltDacl first;
    ASSERT_EQ(RebuildDacl(before.get(), account.get(), c.mask, c.directory, &first), DaclRebuild::Rebuilt)
        << ::GetLastError();
    EXPECT_EQ(DaclSddl(&first.descriptor), c.after);
    EXPECT_EQ(ControlOf(&first.descriptor), c.control);

    RebuiltDacl second;
    ASSERT_EQ(RebuildDacl(&first.descriptor, account.get(), c.mask, c.directory, &second), DaclRebuild::Rebuilt)
        << ::GetLastError();
    EXPECT_EQ(DaclSddl(&second.descriptor), c.after);
    EXPECT_EQ(ControlOf(&second.descriptor), c.control);
  }
}

// Without a DACL, or with a null one, everyone has every right already; a list with only the new
// entry would take them from every other account.
TEST(DaclRebuild, LeavesAnObjectWithoutADaclOrWithANullDaclAsItIs) {
  SECURITY_DESCRIPTOR nullDacl{};
  ASSERT_TRUE(::InitializeSecurityDescriptor(&nullDacl, SECURITY_DESCRIPTOR_REVISION));
  ASSERT_TRUE(::SetSecurityDescriptorDacl(&nullDacl, TRUE, nullptr, FALSE));
  const torvane::unique_hlocal ownerOnly = DescriptorFromSddl(L"O:BA");
  const torvane::unique_hlocal everyone = SidFromString(L"WD");
  ASSERT_TRUE(ownerOnly && everyone);

  const struct {
    const char* name;
    PSECURITY_DESCRIPTOR descriptor;
  } cases[] = {{"no DACL", ownerOnly.get()}, {"null DACL", &nullDacl}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (const bool directory : {false, true}) {
      RebuiltDacl rebuilt;
      EXPECT_EQ(RebuildDacl(c.descriptor, everyone.get(), GENERIC_ALL, directory, &rebuilt), DaclRebuild::Unchanged);
      EXPECT_FALSE(rebuilt.acl);
    }
  }
}

std::wstring ManyEveryoneEntries(int count) {
  std::wstring sddl = L"D:";
  for (int i = 0; i < count; ++i) sddl += L"(A;;FA;;;WD)";
  return sddl;
}

// An ACL's size is 16 bits: 8 bytes of header and 20 per Everyone entry; the new Administrators
// entry takes 24.
TEST(DaclRebuild, FillsAListToItsLastBytesAndRefusesOneOverIt) {
  constexpr int kEntriesThatLeaveRoom = 3275;  // 65508 bytes, 65532 with the new entry
  const torvane::unique_hlocal administrators = SidFromString(L"BA");
  ASSERT_TRUE(administrators);

  const torvane::unique_hlocal fits = DescriptorFromSddl(ManyEveryoneEntries(kEntriesThatLeaveRoom));
  ASSERT_TRUE(fits) << ::GetLastError();
  RebuiltDacl rebuilt;
  ASSERT_EQ(RebuildDacl(fits.get(), administrators.get(), kFullControl, false, &rebuilt), DaclRebuild::Rebuilt)
      << ::GetLastError();
  EXPECT_EQ(DaclSddl(&rebuilt.descriptor), ManyEveryoneEntries(kEntriesThatLeaveRoom) + L"(A;;FA;;;BA)");

  const torvane::unique_hlocal full = DescriptorFromSddl(ManyEveryoneEntries(kEntriesThatLeaveRoom + 1));
  ASSERT_TRUE(full) << ::GetLastError();
  RebuiltDacl refused;
  EXPECT_EQ(RebuildDacl(full.get(), administrators.get(), kFullControl, false, &refused), DaclRebuild::Failed);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
  EXPECT_FALSE(refused.acl);
}

// Entries as bytes: what SDDL cannot carry under Wine ("OA" does not parse).
using Bytes = std::vector<BYTE>;

Bytes SidBytes(const wchar_t* sid) {
  const torvane::unique_hlocal owned = SidFromString(sid);
  if (!owned) {
    ADD_FAILURE() << "no SID " << testing::PrintToString(std::wstring(sid));
    return {};
  }
  const BYTE* begin = static_cast<const BYTE*>(owned.get());
  return Bytes(begin, begin + ::GetLengthSid(owned.get()));
}

Bytes Dword(DWORD value) {
  return {static_cast<BYTE>(value), static_cast<BYTE>(value >> 8), static_cast<BYTE>(value >> 16),
          static_cast<BYTE>(value >> 24)};
}

Bytes operator+(Bytes left, const Bytes& right) {
  left.insert(left.end(), right.begin(), right.end());
  return left;
}

// Header (type, flags, size), access mask, then `body`.
Bytes Ace(BYTE type, BYTE flags, DWORD mask, const Bytes& body) {
  const std::size_t size = 8 + body.size();
  return Bytes{type, flags, static_cast<BYTE>(size), static_cast<BYTE>(size >> 8)} + Dword(mask) + body;
}

// An absolute descriptor holding a DACL of the given revision made of `aces`.
class ByteDescriptor {
 public:
  ByteDescriptor(BYTE revision, const std::vector<Bytes>& aces) {
    std::size_t size = sizeof(ACL);
    for (const Bytes& ace : aces) size += ace.size();
    acl_.resize(size);
    auto* pAcl = reinterpret_cast<PACL>(acl_.data());
    EXPECT_TRUE(::InitializeAcl(pAcl, static_cast<DWORD>(size), revision)) << ::GetLastError();
    for (const Bytes& ace : aces) {
      Bytes copy = ace;
      EXPECT_TRUE(::AddAce(pAcl, revision, MAXDWORD, copy.data(), static_cast<DWORD>(copy.size())))
          << ::GetLastError();
    }
    EXPECT_TRUE(::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION));
    EXPECT_TRUE(::SetSecurityDescriptorDacl(&descriptor_, TRUE, pAcl, FALSE));
  }
  PSECURITY_DESCRIPTOR get() { return &descriptor_; }

 private:
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
};

struct ListBytes {
  BYTE revision = 0;
  std::vector<Bytes> aces;
  bool operator==(const ListBytes&) const = default;
};

void PrintTo(const ListBytes& list, std::ostream* os) {
  *os << "revision " << static_cast<int>(list.revision) << ":";
  for (const Bytes& ace : list.aces) {
    *os << "\n  ";
    for (const BYTE b : ace) *os << std::hex << static_cast<int>(b) << ' ';
  }
}

ListBytes ListOf(PSECURITY_DESCRIPTOR pDescriptor) {
  ListBytes list;
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL pAcl = nullptr;
  if (!::GetSecurityDescriptorDacl(pDescriptor, &present, &pAcl, &defaulted) || !present || pAcl == nullptr) {
    ADD_FAILURE() << "no DACL";
    return list;
  }
  list.revision = pAcl->AclRevision;
  for (DWORD index = 0; index < pAcl->AceCount; ++index) {
    void* pAce = nullptr;
    if (!::GetAce(pAcl, index, &pAce)) {
      ADD_FAILURE() << "GetAce " << index << ": " << ::GetLastError();
      break;
    }
    const BYTE* begin = static_cast<const BYTE*>(pAce);
    list.aces.emplace_back(begin, begin + static_cast<const ACE_HEADER*>(pAce)->AceSize);
  }
  return list;
}

TEST(DaclRebuild, ComparesOnlyAllowAndDenyEntriesThatHoldAWholeSidAndCopiesTheRestAsTheyAre) {
  constexpr BYTE kObjectTypePresent = ACE_OBJECT_TYPE_PRESENT;
  constexpr DWORD kControlAccess = 0x100;
  const Bytes everyone = SidBytes(L"WD");
  const Bytes system = SidBytes(L"SY");
  const Bytes administrators = SidBytes(L"BA");
  // Object entry: flags, then the GUIDs those flags announce, then the SID.
  const Bytes objectForEveryone = Ace(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, kControlAccess, Dword(0) + everyone);
  // Its flags and first GUID bytes read, eight bytes in, as the SID S-1-5.
  const Bytes guidReadingAsNtAuthority = Dword(0x05000000) + Bytes(12, 0x11);
  const Bytes objectReadingAsNtAuthority =
      Ace(ACCESS_ALLOWED_OBJECT_ACE_TYPE, 0, kControlAccess, Dword(kObjectTypePresent) + guidReadingAsNtAuthority +
                                                                 administrators);
  // A deny entry too short for a SID's sub-authority: eight bytes in, it begins S-1-5 with one
  // sub-authority, whose value would come from the next entry's header (type 0, flags 0, size
  // 20), read as the sub-authority 1310720.
  const Bytes shortDeny = Ace(ACCESS_DENIED_ACE_TYPE, 0, kFullControl, Bytes{1, 1, 0, 0, 0, 0, 0, 5});
  const Bytes readEveryone = Ace(ACCESS_ALLOWED_ACE_TYPE, 0, kReadAndExecute, everyone);
  const Bytes applicationData{'c', 'o', 'n', 'd'};
  const Bytes callbackAllowEveryone = Ace(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, kFullControl, everyone + applicationData);
  const Bytes callbackDenyEveryone = Ace(ACCESS_DENIED_CALLBACK_ACE_TYPE, 0, kReadAndExecute, everyone);
  const Bytes callbackAllowAdministrators =
      Ace(ACCESS_ALLOWED_CALLBACK_ACE_TYPE, 0, kFullControl, administrators + applicationData);
  const Bytes fullSystem = Ace(ACCESS_ALLOWED_ACE_TYPE, 0, kFullControl, system);
  // S-1-5 and S-1-5-1310720, which Wine's SID parser refuses.
  const Bytes ntAuthority{1, 0, 0, 0, 0, 0, 0, 5};
  const Bytes ntAuthority1310720 = Bytes{1, 1, 0, 0, 0, 0, 0, 5} + Dword(1310720);

  const struct {
    const char* name;
    BYTE revision;
    std::vector<Bytes> before;
    Bytes account;
    std::vector<Bytes> after;  // without the new entry, which comes last
  } cases[] = {
      {"an object entry stays, in a list of its revision", ACL_REVISION_DS, {objectForEveryone, fullSystem}, everyone,
       {objectForEveryone, fullSystem}},
      {"an object entry whose flags and GUID read as the account's SID stays", ACL_REVISION_DS,
       {objectReadingAsNtAuthority, fullSystem}, ntAuthority, {objectReadingAsNtAuthority, fullSystem}},
      {"a short entry that would read as the account's SID across its end stays", ACL_REVISION,
       {shortDeny, readEveryone}, ntAuthority1310720, {shortDeny, readEveryone}},
      {"the account's callback entries are replaced, another account's stay", ACL_REVISION,
       {callbackAllowEveryone, callbackAllowAdministrators, callbackDenyEveryone, fullSystem}, everyone,
       {callbackAllowAdministrators, fullSystem}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ByteDescriptor before(c.revision, c.before);
    Bytes account = c.account;
    ASSERT_TRUE(::IsValidSid(account.data()));
    RebuiltDacl rebuilt;
    ASSERT_EQ(RebuildDacl(before.get(), account.data(), GENERIC_ALL, false, &rebuilt), DaclRebuild::Rebuilt)
        << ::GetLastError();
    ListBytes expected{c.revision, c.after};
    expected.aces.push_back(Ace(ACCESS_ALLOWED_ACE_TYPE, 0, GENERIC_ALL, c.account));
    EXPECT_EQ(ListOf(&rebuilt.descriptor), expected);
  }
}

}  // namespace
