// The proxy record as the settings library hands it over: 1551 bytes of anything, or a proper
// record with fields that run to their end, through the download's reading of its texts. The
// record and each of the three text buffers end right before a no-access page.
#include "upgrade/download_internal.h"

#include "tests/fuzz/fuzz_engine.h"
#include "tests/fuzz/fuzz_text.h"
#include "tests/support/guarded_buffer.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>

namespace {

using torvane::ProxyTextCapacity;
using torvane::fuzz::RandomWideText;
using torvane::fuzz::Rng;
using torvane::fuzz::TerminatedWithin;
using torvane::test::GuardedBuffer;

constexpr std::size_t kRecordSize = 1551;
// Where the fields lie in the record, and their capacities in units, as the settings library
// lays them out.
constexpr std::size_t kServerOffset = 2, kServerUnits = 260;
constexpr std::size_t kUserOffset = 526, kUserUnits = 256;
constexpr std::size_t kPasswordOffset = 1038, kPasswordUnits = 256;
constexpr BYTE kCanary = 0xC3;

using TextBuffer = WCHAR[ProxyTextCapacity];

// The text of a field up to its terminator; nothing when the field holds none.
bool FieldText(const std::string& record, std::size_t offset, std::size_t units, std::wstring* text) {
  text->clear();
  for (std::size_t i = 0; i < units; ++i) {
    const auto unit = static_cast<wchar_t>(static_cast<BYTE>(record[offset + 2 * i]) |
                                           (static_cast<BYTE>(record[offset + 2 * i + 1]) << 8));
    if (unit == L'\0') return true;
    text->push_back(unit);
  }
  return false;
}

void PutField(std::string& record, std::size_t offset, std::size_t units, const std::wstring& text) {
  for (std::size_t i = 0; i < units && i < text.size(); ++i) {
    record[offset + 2 * i] = static_cast<char>(text[i] & 0xFF);
    record[offset + 2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
}

std::string RandomRecord(Rng& rng) {
  if (rng.Chance(1, 4)) return rng.Bytes(kRecordSize);
  std::string record(kRecordSize, '\0');
  record[0] = static_cast<char>(rng.Pick<int>({0, 1, 1, 2, 0xFF}));
  record[1] = static_cast<char>(rng.Byte());
  const struct {
    std::size_t offset, units;
  } fields[] = {{kServerOffset, kServerUnits}, {kUserOffset, kUserUnits}, {kPasswordOffset, kPasswordUnits}};
  for (const auto& field : fields) {
    // Lengths around the field's end: a text of units-1 is terminated in the last unit, one of
    // `units` fills the field without a terminator.
    std::wstring text = RandomWideText(rng, rng.LengthNear({0, field.units - 1, field.units}, field.units));
    if (rng.Chance(1, 2)) {
      for (auto& unit : text) {
        if (unit == L'\0') unit = L'x';
      }
    }
    PutField(record, field.offset, field.units, text);
  }
  const DWORD port = static_cast<DWORD>(rng.Next());
  std::memcpy(&record[522], &port, 4);
  record[1550] = static_cast<char>(rng.Byte());
  return record;
}

void FuzzOneRecord(Rng& rng) {
  static const GuardedBuffer recordMemory(kRecordSize);
  static const GuardedBuffer serverMemory(sizeof(TextBuffer));
  static const GuardedBuffer userMemory(sizeof(TextBuffer));
  static const GuardedBuffer passwordMemory(sizeof(TextBuffer));

  const std::string record = RandomRecord(rng);
  std::wstring server, user, password;
  const bool terminated = FieldText(record, kServerOffset, kServerUnits, &server) &
                          FieldText(record, kUserOffset, kUserUnits, &user) &
                          FieldText(record, kPasswordOffset, kPasswordUnits, &password);
  const bool proper = terminated && !(record[0] == 1 && server.empty());

  bool results[2] = {};
  for (bool& result : results) {
    const auto* settings = reinterpret_cast<const ProxySettings*>(recordMemory.PlaceCopy(record));
    auto& szServer = *reinterpret_cast<TextBuffer*>(serverMemory.PlaceFilled(sizeof(TextBuffer), kCanary));
    auto& szUser = *reinterpret_cast<TextBuffer*>(userMemory.PlaceFilled(sizeof(TextBuffer), kCanary));
    auto& szPassword = *reinterpret_cast<TextBuffer*>(passwordMemory.PlaceFilled(sizeof(TextBuffer), kCanary));
    result = torvane::ReadProxyFields(*settings, szServer, szUser, szPassword);
    ASSERT_EQ(proper, result);
    ASSERT_EQ(0, std::memcmp(settings, record.data(), kRecordSize)) << "the record was written";
    if (!result) {
      for (const auto* buffer : {&szServer, &szUser, &szPassword}) {
        const auto* bytes = reinterpret_cast<const BYTE*>(*buffer);
        for (std::size_t i = 0; i < sizeof(TextBuffer); ++i) ASSERT_EQ(kCanary, bytes[i]) << "a refusal wrote byte " << i;
      }
      continue;
    }
    ASSERT_TRUE(TerminatedWithin(szServer, ProxyTextCapacity) && TerminatedWithin(szUser, ProxyTextCapacity) &&
                TerminatedWithin(szPassword, ProxyTextCapacity));
    ASSERT_EQ(server, std::wstring(szServer));
    ASSERT_EQ(user, std::wstring(szUser));
    ASSERT_EQ(password, std::wstring(szPassword));
  }
  EXPECT_EQ(results[0], results[1]);
}

TEST(FuzzProxyRecord, AnyRecordAgainstAGuardPage) { torvane::fuzz::RunTarget("proxy record", 100000, &FuzzOneRecord); }

}  // namespace
