// CWideStringHolder: the copies it holds and hands out, in the ANSI code page of this machine
// (1252 under Wine's default locale), and that it frees every one of them.
#include "upgrade/wide_string_holder.h"

#include <gtest/gtest.h>

#include <psapi.h>

#include <cstring>
#include <string>

namespace {

TEST(WideStringHolder, HoldsItsOwnCopyOfWideText) {
  std::wstring text = L"http://127.0.0.1:8080/\u4E2D.bin";
  const CWideStringHolder holder(text.c_str());
  ASSERT_NE(holder.GetText(), nullptr);
  EXPECT_NE(holder.GetText(), text.c_str());
  text[0] = L'X';
  EXPECT_STREQ(holder.GetText(), L"http://127.0.0.1:8080/\u4E2D.bin");
}

TEST(WideStringHolder, AnsiCopyIsExactOrNone) {
  ASSERT_EQ(::GetACP(), 1252u) << "the cases are written for code page 1252";
  const struct {
    const char* name;
    const wchar_t* text;
    const char* ansi;  // null: no ANSI copy
  } cases[] = {
      {"plain URL", L"http://127.0.0.1:8080/sp.bin", "http://127.0.0.1:8080/sp.bin"},
      {"empty", L"", ""},
      {"letters of the code page", L"caf\u00E9 \u00C4", "caf\xE9 \xC4"},
      {"euro sign", L"\u20AC", "\x80"},
      {"the five bytes the code page leaves undefined", L"\u0081\u008D\u008F\u0090\u009D", "\x81\x8D\x8F\x90\x9D"},
      {"no such character in the code page", L"a\u4E2Db", nullptr},
      {"a character outside the basic plane", L"a\U0001F600b", nullptr},
      // Best fit would turn these into other characters: another file, or another folder.
      {"best fit to a plain letter", L"\u0100.bin", nullptr},
      {"best fit to a digit", L"\u221E", nullptr},
      {"best fit to a slash", L"a\u2215b", nullptr},
      {"best fit to a backslash", L"a\uFF3C..\uFF3Cb", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWideStringHolder holder(c.text);
    const char* ansi = holder.ToAnsi();
    if (c.ansi == nullptr) {
      EXPECT_EQ(ansi, nullptr) << ansi;
    } else {
      ASSERT_NE(ansi, nullptr);
      EXPECT_STREQ(ansi, c.ansi);
      EXPECT_STREQ(holder.ToAnsi(), c.ansi) << "a second copy replaces the first";
    }
    EXPECT_STREQ(holder.GetText(), c.text) << "the held text stays as it was";
  }
}

TEST(WideStringHolder, BstrCopyKeepsEveryUnit) {
  const wchar_t* texts[] = {L"", L"sp.bin", L"\u4E2D\U0001F600\u0100"};
  for (const wchar_t* text : texts) {
    SCOPED_TRACE(testing::PrintToString(std::wstring(text)));
    CWideStringHolder holder(text);
    const BSTR copy = holder.ToBSTR();
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(static_cast<const wchar_t*>(copy), holder.GetText());
    EXPECT_EQ(::SysStringLen(copy), wcslen(text));
    EXPECT_EQ(std::wstring(copy, ::SysStringLen(copy)), std::wstring(text));
  }
}

TEST(WideStringHolder, ReleaseReturnsTheHeldText) {
  CWideStringHolder holder(L"sp.bin");
  const LPCWSTR held = holder.GetText();
  EXPECT_EQ(holder.Release(), held) << "with no copy";
  ASSERT_NE(holder.ToAnsi(), nullptr);
  EXPECT_EQ(holder.Release(), held) << "after an ANSI copy";
  ASSERT_NE(holder.ToBSTR(), nullptr);
  EXPECT_EQ(holder.Release(), held) << "after a BSTR copy";
  EXPECT_EQ(holder.Release(), held) << "twice";
  EXPECT_STREQ(holder.GetText(), L"sp.bin");
}

TEST(WideStringHolder, NothingHeldGivesNothing) {
  const struct {
    const char* name;
    LPCWSTR wide;
    LPCSTR ansi;
    bool fromAnsi;
  } cases[] = {{"null UTF-16 text", nullptr, nullptr, false}, {"null ANSI text", nullptr, nullptr, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CWideStringHolder holder = c.fromAnsi ? CWideStringHolder(c.ansi) : CWideStringHolder(c.wide);
    EXPECT_EQ(holder.GetText(), nullptr);
    EXPECT_EQ(holder.ToAnsi(), nullptr);
    EXPECT_EQ(holder.ToBSTR(), nullptr);
    EXPECT_EQ(holder.Release(), nullptr);
  }
}

// Code page 1252 gives every byte a character (the five it leaves undefined map to the control
// characters of the same number), and the converter is asked without MB_ERR_INVALID_CHARS, so no
// narrow text makes it report 0 here: every byte value comes back unchanged. (Wine also accepts
// MB_PRECOMPOSED for UTF-8, which Windows refuses, so a UTF-8 code page would not fail either.)
TEST(WideStringHolder, EveryAnsiByteConvertsBothWays) {
  std::string bytes;
  for (int value = 1; value < 256; ++value) bytes += static_cast<char>(value);
  CWideStringHolder holder(bytes.c_str());
  ASSERT_NE(holder.GetText(), nullptr);
  EXPECT_EQ(wcslen(holder.GetText()), bytes.size());
  const char* ansi = holder.ToAnsi();
  ASSERT_NE(ansi, nullptr);
  EXPECT_EQ(std::string(ansi), bytes);

  const CWideStringHolder accented("caf\xE9 \x80");
  EXPECT_STREQ(accented.GetText(), L"caf\u00E9 \u20AC");
}

SIZE_T CommittedBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  EXPECT_TRUE(::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters)));
  return counters.PagefileUsage;
}

// Each sequence runs 16 times on a text of 1 Mi characters (blocks that large go back to the
// system when freed): a copy left behind would keep 16 MiB (ANSI) or 32 MiB (BSTR, held text)
// committed.
TEST(WideStringHolder, FreesEveryCopy) {
  const std::wstring text(1024 * 1024, L'x');
  const struct {
    const char* name;
    void (*use)(CWideStringHolder& holder);
  } sequences[] = {
      {"held text only", [](CWideStringHolder&) {}},
      {"ANSI copy, released", [](CWideStringHolder& h) { h.ToAnsi(), h.Release(); }},
      {"BSTR copy, released", [](CWideStringHolder& h) { h.ToBSTR(), h.Release(); }},
      {"ANSI copy replaced by another", [](CWideStringHolder& h) { h.ToAnsi(), h.ToAnsi(); }},
      {"BSTR copy replaced by an ANSI one", [](CWideStringHolder& h) { h.ToBSTR(), h.ToAnsi(); }},
      {"ANSI copy replaced by a BSTR", [](CWideStringHolder& h) { h.ToAnsi(), h.ToBSTR(); }},
  };
  constexpr SIZE_T kAllowedGrowth = 6 * 1024 * 1024;
  for (const auto& sequence : sequences) {
    SCOPED_TRACE(sequence.name);
    const SIZE_T before = CommittedBytes();
    for (int round = 0; round < 16; ++round) {
      CWideStringHolder holder(text.c_str());
      sequence.use(holder);
    }
    const SIZE_T after = CommittedBytes();
    EXPECT_LT(after, before + kAllowedGrowth) << "committed before " << before << ", after " << after;
  }
}

}  // namespace
