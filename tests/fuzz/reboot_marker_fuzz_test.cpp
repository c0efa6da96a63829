// "InstRes.LST": files of any length and content where the reboot-pending check looks for it, the
// module folder. A copy of this program runs the inputs as a child in a folder of its own, since
// the check reads only the folder of the running program.
#include "upgrade/reboot_pending.h"

#include "tests/fuzz/fuzz_engine.h"
#include "tests/fuzz/fuzz_text.h"
#include "tests/support/narrow_text.h"
#include "tests/support/child_process.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

using torvane::fuzz::MutateBytes;
using torvane::fuzz::Rng;
using torvane::test::Utf16Bytes;

constexpr const wchar_t* kMarkerText = L"Reboot Required.";
constexpr std::size_t kMarkerUnits = 16;

// The marker with its letters in any case, and its NUL or not.
std::string MarkerVariant(Rng& rng) {
  std::wstring text = kMarkerText;
  for (auto& unit : text) {
    if (rng.Chance(1, 3) && unit >= L'a' && unit <= L'z') unit = static_cast<wchar_t>(unit - L'a' + L'A');
    if (rng.Chance(1, 3) && unit >= L'A' && unit <= L'Z') unit = static_cast<wchar_t>(unit - L'A' + L'a');
  }
  std::string bytes = Utf16Bytes(text);
  if (rng.Chance(3, 4)) bytes.append(2, '\0');
  return bytes;
}

std::string RandomMarkerFile(Rng& rng) {
  switch (rng.Below(6)) {
    case 0: return rng.Bytes(rng.LengthNear({0, 33, 34, 35}, 200));
    case 1: return "Reboot Required." + std::string(rng.Chance(1, 2) ? 1 : 0, '\0');  // ANSI: not the marker
    case 2: return "\xFF\xFE" + MarkerVariant(rng);                                    // a byte-order mark first
    default: {
      std::string bytes = MarkerVariant(rng);
      if (rng.Chance(1, 2)) bytes += rng.Bytes(rng.Below(64));
      if (rng.Chance(1, 2)) MutateBytes(rng, bytes, {std::string(2, '\0'), "R\0", "\0\0\0"}, 3, 4096);
      return bytes;
    }
  }
}

// Whether the bytes begin with the marker, its letters in any case, and a UTF-16 NUL.
bool StartsWithMarker(const std::string& bytes) {
  if (bytes.size() < 2 * (kMarkerUnits + 1)) return false;
  auto fold = [](wchar_t unit) { return unit >= L'A' && unit <= L'Z' ? static_cast<wchar_t>(unit - L'A' + L'a') : unit; };
  for (std::size_t i = 0; i <= kMarkerUnits; ++i) {
    const auto unit = static_cast<wchar_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                           (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    const wchar_t expected = i < kMarkerUnits ? kMarkerText[i] : L'\0';
    if (fold(unit) != fold(expected)) return false;
  }
  return true;
}

bool OneMarkerFile(Rng& rng) {
  static const std::wstring marker = torvane::test::SelfFolder() + L"InstRes.LST";
  const bool present = !rng.Chance(1, 20);
  const std::string bytes = RandomMarkerFile(rng);
  if (present) {
    HANDLE file = ::CreateFileW(marker.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    DWORD written = 0;
    const bool ok = file != INVALID_HANDLE_VALUE &&
                    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                    written == bytes.size();
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    if (!ok) {
      std::fprintf(stderr, "[fuzz] cannot write the marker file\n");
      return false;
    }
  } else {
    ::DeleteFileW(marker.c_str());
  }
  const bool expected = present && StartsWithMarker(bytes);
  const bool first = IsRebootPending();
  const bool second = IsRebootPending();
  if (first != expected || second != first) {
    std::fprintf(stderr, "[fuzz] reboot marker: %d then %d, expected %d for %zu bytes\n", first, second, expected,
                 bytes.size());
    return false;
  }
  return true;
}

int RunMarkerInputs(const std::vector<std::wstring>&) {
  bool failed = false;
  torvane::fuzz::RunTargetInChild("reboot marker", 3000, &OneMarkerFile, &failed);
  return failed ? 1 : 0;
}
const torvane::test::ChildRole kMarkerRole(L"fuzz-reboot-marker", &RunMarkerInputs);

TEST(FuzzRebootMarker, AnyMarkerFileInTheModuleFolder) {
  const torvane::test::TempFolder folder;
  const std::wstring program = torvane::test::CopyTestProgramInto(folder.path(), L"fuzzmark.exe");
  std::wstring commandLine = torvane::test::ChildCommandLineFor(program, L"fuzz-reboot-marker", {});
  for (const std::wstring& argument : torvane::fuzz::OptionArguments()) commandLine += L" " + torvane::test::Quote(argument);
  EXPECT_EQ(0u, torvane::test::RunAndWait(commandLine, folder.path().c_str(), 600000))
      << "an input failed or faulted in the child (its seed is printed above)";
}

}  // namespace
