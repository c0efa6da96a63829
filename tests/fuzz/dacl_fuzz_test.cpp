// Binary access lists into the DACL rebuild: random entry types, flags and sizes, SIDs whose
// sub-authority count runs past their entry, and lists whose AceCount or AclSize lies. The list
// is placed so that its AclSize-th byte is the last before a no-access page.
#include "system/file_access_internal.h"

#include "tests/fuzz/fuzz_engine.h"
#include "tests/support/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using torvane::fuzz::Rng;
using torvane::test::GuardedBuffer;

// AclSize is a 16-bit field, so no list can be longer than 0xFFFF bytes; buffers of this size hold
// any list the generator makes.
constexpr std::size_t kMaxAclBytes = 0x10000;
// An entry header is a type byte, a flags byte and a 16-bit little-endian size.
constexpr std::size_t kAceHeaderSize = 4;
constexpr std::size_t kSidOffsetInAce = 8;  // header and access mask

// The accounts a grant is made for: Everyone, Users, a domain account.
std::string SidBytes(BYTE authority, std::initializer_list<DWORD> subAuthorities) {
  // Layout: revision 1, the sub-authority count, a 6-byte authority whose first five bytes are
  // zero, then each sub-authority as 4 bytes in the machine's byte order; SidBytes(5, {32, 545})
  // is 8 + 2 * 4 = 16 bytes.
  std::string sid;
  sid.push_back(1);
  sid.push_back(static_cast<char>(subAuthorities.size()));
  sid.append(5, '\0');
  sid.push_back(static_cast<char>(authority));
  for (DWORD sub : subAuthorities) sid.append(reinterpret_cast<const char*>(&sub), 4);
  return sid;
}
// Built once on the first call; the three SIDs are 12, 16 and 28 bytes long.
const std::vector<std::string>& AccountSids() {
  static const std::vector<std::string> sids = {SidBytes(1, {0}), SidBytes(5, {32, 545}),
                                                SidBytes(5, {21, 1111, 2222, 3333, 1001})};
  return sids;
}

// One generated list and what the generator knows of it.
struct GeneratedList {
  std::string bytes;              // AclSize bytes (at least the 8 of the header)
  bool consistent = true;         // every entry whole, well-formed, counted and sized truly
  std::size_t expectedEntries = 0;  // when consistent: the rebuilt list's entry count
};

// Sets `valid` to whether the bytes form a well-formed SID: a third of the time the account
// itself, otherwise a SID with a random revision, count and authority that may be cut short.
std::string RandomSid(Rng& rng, const std::string& account, bool& valid) {
  valid = true;
  if (rng.Chance(1, 3)) return account;
  std::string sid;
  // Mostly small counts; sometimes any byte value, far beyond what a SID may hold.
  const std::size_t count = rng.Chance(4, 5) ? rng.Between(0, 6) : rng.Below(256);
  sid.push_back(static_cast<char>(rng.Chance(9, 10) ? 1 : rng.Byte()));
  sid.push_back(static_cast<char>(count));
  for (int i = 0; i < 6; ++i) sid.push_back(static_cast<char>(i < 5 ? 0 : rng.Below(16)));
  // Sometimes fewer sub-authorities are written than the count claims, so the SID is cut short.
  std::size_t written = rng.Chance(4, 5) ? count : rng.Below(count + 1);
  // 15 is the most a SID may carry; a count of 20 still gets at most 15 written and is judged
  // invalid by its count.
  if (written > 15) written = 15;
  for (std::size_t i = 0; i < written; ++i) sid += rng.Bytes(4);
  valid = sid[0] == 1 && count <= 15 && written == count;
  return sid;
}

// Builds the entries first and the header last, since AclSize and AceCount depend on the entries.
// Alongside, it models the rebuild: explicit allow or deny entries for the account are dropped,
// one grant (two for a directory) is added, and every entry from the first inherited one on is
// kept.
GeneratedList GenerateList(Rng& rng, const std::string& account, bool directory) {
  GeneratedList list;
  std::string entries;
  // One list in ten is long; the rest are short or empty.
  const std::size_t count = rng.Chance(1, 10) ? rng.Between(10, 200) : rng.Below(9);
  std::size_t explicitKept = 0, inherited = 0;
  bool inheritedSeen = false;
  for (std::size_t i = 0; i < count; ++i) {
    // Mostly values the ACE type byte is known to take, and one entry in twenty gets any byte, so
    // the rebuild meets types it may not know.
    BYTE type = rng.Pick<BYTE>({0, 1, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 0x11, 0x12, 0x13});
    if (rng.Chance(1, 20)) type = rng.Byte();
    // A third carry INHERITED_ACE; the other flag bits are random either way.
    const BYTE flags = rng.Chance(1, 3) ? static_cast<BYTE>(rng.Byte() | INHERITED_ACE)
                                        : static_cast<BYTE>(rng.Byte() & ~INHERITED_ACE);
    bool sidValid = false;
    std::string body = rng.Bytes(4);  // the access mask
    const std::string sid = RandomSid(rng, account, sidValid);
    body += sid;
    if (rng.Chance(1, 6)) body += rng.Bytes(rng.Below(12));  // callback data, object GUIDs, slack
    std::size_t size = kAceHeaderSize + body.size();
    bool sizeTrue = true;
    if (rng.Chance(1, 8)) {  // an entry size that lies
      // Half the lies are small enough to end before or inside the SID, even below the 4-byte
      // header; the rest are any 16-bit size.
      size = rng.Chance(1, 2) ? rng.Below(kSidOffsetInAce + 12) : rng.Below(0x10000);
      sizeTrue = size == kAceHeaderSize + body.size();
    }
    std::string ace;
    ace.push_back(static_cast<char>(type));
    ace.push_back(static_cast<char>(flags));
    // The size is stored little-endian in two bytes.
    ace.push_back(static_cast<char>(size & 0xFF));
    ace.push_back(static_cast<char>(size >> 8));
    ace += body;
    entries += ace;
    if (!sizeTrue || size < kAceHeaderSize) list.consistent = false;
    // Types 0, 1, 9 and 10 are the allow, deny, callback-allow and callback-deny entries, the only
    // kinds the model counts as replaced for the account.
    const bool allowOrDeny = type == 0 || type == 1 || type == 9 || type == 10;
    const bool isAccount = allowOrDeny && sidValid && sid == account;
    if ((flags & INHERITED_ACE) != 0) inheritedSeen = true;
    // Once an inherited entry is seen, each later one counts as inherited whatever its flags. For
    // a file with [account allow, other, inherited, account allow] this gives 1 kept + 1 grant + 2
    // inherited = 4.
    if (inheritedSeen) {
      ++inherited;
    } else if (!isAccount) {
      ++explicitKept;
    }
  }
  std::size_t aclSize = 8 + entries.size();
  // Such a size cannot be stored in 16 bits, so the header will not describe the entries.
  if (aclSize > 0xFFFF) list.consistent = false;
  if (rng.Chance(1, 5)) {  // AclSize lies
    aclSize = rng.Chance(1, 2) ? rng.Below(aclSize + 1) : aclSize + rng.Between(1, 64);
    if (rng.Chance(1, 10)) aclSize = rng.Below(0x10000);
    list.consistent = false;
  }
  // Only the low 16 bits reach the header: 0x10004 becomes 4 and is then padded to the 8 header
  // bytes.
  aclSize &= 0xFFFF;
  std::size_t aceCount = count;
  if (rng.Chance(1, 5)) {  // AceCount lies
    aceCount = rng.Chance(1, 2) ? count + rng.Between(1, 3) : rng.Below(0x10000);
    // A random count may equal the true one by chance, so only a real difference marks the list
    // inconsistent.
    if (aceCount != count) list.consistent = false;
  }
  // Revisions 2 and 4 are the two valid ACL revisions.
  BYTE revision = rng.Pick<BYTE>({2, 2, 2, 4});
  if (rng.Chance(1, 20)) {
    revision = rng.Byte();
    if (revision != 2 && revision != 4) list.consistent = false;
  }
  std::string header(8, '\0');
  header[0] = static_cast<char>(revision);
  header[1] = static_cast<char>(rng.Chance(1, 20) ? rng.Byte() : 0);
  header[2] = static_cast<char>(aclSize & 0xFF);
  header[3] = static_cast<char>(aclSize >> 8);
  header[4] = static_cast<char>(aceCount & 0xFF);
  header[5] = static_cast<char>(aceCount >> 8);
  list.bytes = header + entries;
  // A short AclSize cuts the entries off, a long one pads them with zeros; the 8 header bytes are
  // always kept, so the header lies within the buffer even when AclSize is below 8.
  list.bytes.resize(aclSize < 8 ? 8 : aclSize, '\0');
  if (aclSize < 8) list.consistent = false;
  list.expectedEntries = explicitKept + (directory ? 2 : 1) + inherited;
  return list;
}

// The rebuilt list as bytes, walked by hand: empty when an entry does not lie whole inside it.
struct ListShape {
  bool whole = false;
  std::size_t entries = 0;
  std::size_t accountGrants = 0;  // allow entries for the account with the mask
};
// Entries are read only up to AclSize: `whole` stays false when a header or entry would run past
// it. Grants count only allow entries exactly as long as header, mask and SID, so an entry with
// trailing bytes is not counted.
ListShape ShapeOf(const ACL* acl, const std::string& account, DWORD mask) {
  ListShape shape;
  const auto* bytes = reinterpret_cast<const BYTE*>(acl);
  std::size_t at = sizeof(ACL);
  for (std::size_t i = 0; i < acl->AceCount; ++i) {
    if (at + kAceHeaderSize > acl->AclSize) return shape;
    const auto* header = reinterpret_cast<const ACE_HEADER*>(bytes + at);
    // A size below 4 would not move the walk forward, so it ends it as not whole.
    if (header->AceSize < kAceHeaderSize || at + header->AceSize > acl->AclSize) return shape;
    if (header->AceType == ACCESS_ALLOWED_ACE_TYPE && header->AceSize == kSidOffsetInAce + account.size() &&
        std::memcmp(bytes + at + kSidOffsetInAce, account.data(), account.size()) == 0) {
      DWORD entryMask = 0;
      std::memcpy(&entryMask, bytes + at + kAceHeaderSize, 4);
      if (entryMask == mask) ++shape.accountGrants;
    }
    at += header->AceSize;
    ++shape.entries;
  }
  shape.whole = true;
  return shape;
}

// The descriptor as the caller hands it over: absolute with a pointer to the list, or
// self-relative with the list at its end; both end right before the no-access page.
struct PlacedDescriptor {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  const BYTE* list = nullptr;
};
// Half the time the descriptor is absolute and the list lies in its own guarded buffer; otherwise
// the list follows the self-relative header and the pair ends at the guard.
PlacedDescriptor PlaceDescriptor(Rng& rng, const GuardedBuffer& listMemory, const GuardedBuffer& descriptorMemory,
                                 const std::string& list, SECURITY_DESCRIPTOR_CONTROL extraControl, bool present,
                                 bool nullList) {
  PlacedDescriptor placed;
  const SECURITY_DESCRIPTOR_CONTROL control =
      static_cast<SECURITY_DESCRIPTOR_CONTROL>((present ? SE_DACL_PRESENT : 0) | extraControl);
  if (rng.Chance(1, 2)) {
    placed.list = listMemory.PlaceCopy(list);
    SECURITY_DESCRIPTOR absolute{};
    absolute.Revision = SECURITY_DESCRIPTOR_REVISION;
    absolute.Control = control;
    absolute.Dacl = nullList ? nullptr : reinterpret_cast<PACL>(const_cast<BYTE*>(placed.list));
    placed.descriptor =
        descriptorMemory.PlaceCopy(std::string_view(reinterpret_cast<const char*>(&absolute), sizeof(absolute)));
  } else {
    std::string relative(sizeof(SECURITY_DESCRIPTOR_RELATIVE), '\0');
    auto* header = reinterpret_cast<SECURITY_DESCRIPTOR_RELATIVE*>(relative.data());
    header->Revision = SECURITY_DESCRIPTOR_REVISION;
    header->Control = static_cast<SECURITY_DESCRIPTOR_CONTROL>(control | SE_SELF_RELATIVE);
    // In the self-relative form an offset of 0 means no list.
    header->Dacl = nullList ? 0 : static_cast<DWORD>(relative.size());
    relative += list;
    BYTE* p = descriptorMemory.PlaceCopy(relative);
    placed.descriptor = p;
    placed.list = p + sizeof(SECURITY_DESCRIPTOR_RELATIVE);
  }
  return placed;
}

struct RebuildOutcome {
  DaclRebuild result = DaclRebuild::Failed;
  std::string listBytes;
  SECURITY_DESCRIPTOR_CONTROL control = 0;
};

// Runs the rebuild twice on one input, checks each result, then that both runs agree.
void FuzzOneList(Rng& rng) {
  static const GuardedBuffer listMemory(kMaxAclBytes);
  static const GuardedBuffer descriptorMemory(kMaxAclBytes + 64);
  static const GuardedBuffer accountMemory(64);

  const std::string& account = rng.Pick(AccountSids());
  const bool directory = rng.Chance(1, 2);
  // Any 32-bit mask, including 0 and values with generic bits.
  const DWORD mask = static_cast<DWORD>(rng.Next());
  const GeneratedList list = GenerateList(rng, account, directory);
  const bool present = rng.Chance(15, 16);
  const bool nullList = rng.Chance(1, 16);
  const auto extraControl = static_cast<SECURITY_DESCRIPTOR_CONTROL>(
      rng.Pick<WORD>({0, SE_DACL_PROTECTED, SE_DACL_AUTO_INHERITED, SE_DACL_PROTECTED | SE_DACL_AUTO_INHERITED}));
  const PlacedDescriptor placed =
      PlaceDescriptor(rng, listMemory, descriptorMemory, list.bytes, extraControl, present, nullList);
  // The account SID is placed in its own guarded buffer, as the list is.
  const PSID accountSid = accountMemory.PlaceCopy(account);

  RebuildOutcome outcomes[2];
  for (RebuildOutcome& outcome : outcomes) {
    RebuiltDacl rebuilt;
    outcome.result = RebuildDacl(placed.descriptor, accountSid, mask, directory, &rebuilt);
    // The old list is read, never written.
    ASSERT_EQ(0, std::memcmp(placed.list, list.bytes.data(), list.bytes.size())) << "the old list was written";
    // A descriptor without a DACL, or with a null one, must be left as it is.
    if (!present || nullList) {
      ASSERT_EQ(DaclRebuild::Unchanged, outcome.result) << "no DACL or a null one";
    }
    // A refusal must leave both the list and the descriptor of `rebuilt` empty.
    if (outcome.result != DaclRebuild::Rebuilt) {
      // A refusal hands nothing over.
      ASSERT_FALSE(rebuilt.acl) << "a list was handed over with a refusal";
      const SECURITY_DESCRIPTOR empty{};
      ASSERT_EQ(0, std::memcmp(&rebuilt.descriptor, &empty, sizeof(empty))) << "the descriptor was written";
      continue;
    }
    BOOL bPresent = FALSE, bDefaulted = FALSE;
    PACL pAcl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(&rebuilt.descriptor, &bPresent, &pAcl, &bDefaulted));
    // The rebuilt descriptor must point at the list that `rebuilt` owns.
    ASSERT_TRUE(bPresent && pAcl == rebuilt.acl.get());
    const ListShape shape = ShapeOf(pAcl, account, mask);
    ASSERT_TRUE(shape.whole) << "an entry of the rebuilt list runs past it";
    // A directory needs two grants, a file one.
    ASSERT_GE(shape.accountGrants, directory ? 2u : 1u) << "the new grant is missing";
    // Only a consistent list gives the model's entry count any meaning.
    if (list.consistent) {
      ASSERT_EQ(list.expectedEntries, shape.entries);
    }
    // AclSize bytes are copied so that the second run's list can be compared byte for byte.
    outcome.listBytes.assign(reinterpret_cast<const char*>(pAcl), pAcl->AclSize);
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(&rebuilt.descriptor, &outcome.control, &revision));
  }
  if (present && !nullList && list.consistent) {
    EXPECT_EQ(DaclRebuild::Rebuilt, outcomes[0].result) << "a well-formed list was refused";
  }
  EXPECT_EQ(outcomes[0].result, outcomes[1].result) << "the same input gave another result";
  EXPECT_EQ(outcomes[0].listBytes, outcomes[1].listBytes) << "the same input gave another list";
  EXPECT_EQ(outcomes[0].control, outcomes[1].control);
}

// Lists that lie about their entries. The count far past an empty list and the size smaller
// than the header faulted once: the system's own walk of the entries (GetAclInformation under
// Wine) reads past AclSize, so the rebuild now checks every entry's place before any system
// function sees the list. The others pin the refusal of the other lies.
struct LyingList {
  const char* name;
  std::vector<BYTE> bytes;  // AclSize bytes; the list ends before the no-access page
};

// An allow entry for Everyone: 16 bytes.
#define EVERYONE_ALLOW 0x00, 0x00, 0x10, 0x00, 0xFF, 0x01, 0x1F, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, \
                       0x00, 0x00, 0x00, 0x00

// Each header is revision 2, a zero byte, AclSize and AceCount as 16-bit little-endian values, and
// two zero bytes.
const LyingList kLyingLists[] = {
    {"a count one past the entries that fill the size", {0x02, 0x00, 0x18, 0x00, 0x02, 0x00, 0x00, 0x00, EVERYONE_ALLOW}},
    {"a count far past an empty list", {0x02, 0x00, 0x08, 0x00, 0xFF, 0xFF, 0x00, 0x00}},
    {"a second header cut by the end", {0x02, 0x00, 0x1A, 0x00, 0x02, 0x00, 0x00, 0x00, EVERYONE_ALLOW, 0x00, 0x00}},
    {"an entry whose size runs past the end", {0x02, 0x00, 0x18, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x20, 0x00,
                                               0xFF, 0x01, 0x1F, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                                               0x00, 0x00, 0x00, 0x00}},
    {"an entry of size 0 before a second one", {0x02, 0x00, 0x18, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                                               0xFF, 0x01, 0x1F, 0x00, 0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,
                                               0x00, 0x00, 0x00, 0x00}},
    {"a size smaller than the header", {0x02, 0x00, 0x04, 0x00, 0x01, 0x00, 0x00, 0x00}},
};
#undef EVERYONE_ALLOW

class FuzzDaclLyingList : public ::testing::TestWithParam<LyingList> {};

// Declared ahead so that the test body below can call it.
void CheckLyingList(const LyingList& row);

TEST_P(FuzzDaclLyingList, IsRefusedWithoutAReadPastIt) {
  const LyingList& row = GetParam();
  torvane::fuzz::RunFixedCase(row.name, [&] { CheckLyingList(row); });
}

// For both a file and a directory the rebuild must fail with ERROR_INVALID_ACL, hand over no list
// and leave the old bytes unchanged.
void CheckLyingList(const LyingList& row) {
  static const GuardedBuffer listMemory(kMaxAclBytes);
  static const GuardedBuffer accountMemory(64);
  const std::string bytes(row.bytes.begin(), row.bytes.end());
  BYTE* list = listMemory.PlaceCopy(bytes);
  // Only the list is placed against the guard; the descriptor is a plain absolute one on the
  // stack.
  SECURITY_DESCRIPTOR descriptor{};
  descriptor.Revision = SECURITY_DESCRIPTOR_REVISION;
  descriptor.Control = SE_DACL_PRESENT;
  descriptor.Dacl = reinterpret_cast<PACL>(list);
  const PSID everyone = accountMemory.PlaceCopy(AccountSids()[0]);
  for (const bool directory : {false, true}) {
    RebuiltDacl rebuilt;
    ::SetLastError(0);
    EXPECT_EQ(DaclRebuild::Failed, RebuildDacl(&descriptor, everyone, GENERIC_ALL, directory, &rebuilt));
    EXPECT_EQ(static_cast<DWORD>(ERROR_INVALID_ACL), ::GetLastError());
    EXPECT_FALSE(rebuilt.acl);
    EXPECT_EQ(0, std::memcmp(list, bytes.data(), bytes.size()));
  }
}

// Rows are named by index because their text has spaces, which test names may not contain.
INSTANTIATE_TEST_SUITE_P(Once, FuzzDaclLyingList, ::testing::ValuesIn(kLyingLists),
                         [](const ::testing::TestParamInfo<LyingList>& item) { return "row" + std::to_string(item.index); });

TEST(FuzzDaclRebuild, RandomAccessListsAgainstAGuardPage) {
  torvane::fuzz::RunTarget("dacl", 100000, &FuzzOneList);
}

}  // namespace
