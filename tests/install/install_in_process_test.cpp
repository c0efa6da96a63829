// InstallTARNSPEx called in a process of its own: this test program, copied into a module
// folder, calls it in a child role. What a caller sees of the error code, a call without one,
// and many calls in one process that leave nothing behind.
#include "tests/install/install_setting.h"

#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/key_values.h"
#include "tests/support/wine.h"
#include "upgrade/install.h"
#include "upgrade/installation_event.h"

#include <gtest/gtest.h>
#include <psapi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace torvane::test::install {
namespace {

constexpr const wchar_t* kProgram = L"tvinstal.exe";
constexpr const wchar_t* kReport = L"role.report";
constexpr DWORD kPreset = 0xC0DE;
const std::wstring kDescriptor = L"torva.ini";

// Appends "key=value" lines to the report beside the program (in its module folder).
void Report(const std::string& text) {
  const unique_stream file(_wfopen((SelfFolder() + kReport).c_str(), L"ab"));
  if (file) std::fputs(text.c_str(), file.get());
}

// "install <first> <second> <code|null>": one call, with the code preset to the number given or
// without a code at all; reports the result and the code afterwards.
int InstallOnce(const std::vector<std::wstring>& args) {
  if (args.size() != 3) return 2;
  DWORD code = static_cast<DWORD>(std::wcstoul(args[2].c_str(), nullptr, 0));
  const bool nullCode = args[2] == L"null";
  const bool result = InstallTARNSPEx(args[0].c_str(), args[1].c_str(), nullCode ? nullptr : &code);
  Report("result=" + std::to_string(result ? 1 : 0) + "\ncode=" + std::to_string(code) + "\n");
  return 0;
}
const ChildRole kInstallOnce(L"install", &InstallOnce);

SIZE_T WorkingSet() {
  PROCESS_MEMORY_COUNTERS counters{};
  counters.cb = sizeof(counters);
  ::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof(counters));
  return counters.WorkingSetSize;
}

// Bytes in busy blocks of all the process's heaps.
std::uint64_t HeapBytesInUse() {
  HANDLE heaps[64];
  const DWORD count = ::GetProcessHeaps(64, heaps);
  std::uint64_t total = 0;
  for (DWORD i = 0; i < count && i < 64; ++i) {
    if (!::HeapLock(heaps[i])) continue;
    PROCESS_HEAP_ENTRY entry{};
    while (::HeapWalk(heaps[i], &entry)) {
      if ((entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) != 0) total += entry.cbData;
    }
    ::HeapUnlock(heaps[i]);
  }
  return total;
}

// One kind of call in the loop: how to provoke it and what it must give.
struct LoopCall {
  const char* kind;
  DWORD code;        // 0: success
  int libraryLoads;  // download attempts, each of which loads and unloads "kovrasm.dll"
};

// Heap bytes that one load and unload of the library `path` leaves allocated by itself. The
// stand-in DLLs link the C++ runtime statically, and GCC 12's runtime allocates an emergency
// exception pool (about 73 KiB) at each load that it never frees: that is the library's, not the
// caller's, and is taken out of the balance.
std::uint64_t HeapKeptPerLoad(const std::wstring& path) {
  constexpr int kLoads = 8;
  const std::uint64_t before = HeapBytesInUse();
  for (int i = 0; i < kLoads; ++i) ::FreeLibrary(::LoadLibraryW(path.c_str()));
  const std::uint64_t after = HeapBytesInUse();
  return after > before ? (after - before) / kLoads : 0;
}

// "loop <ok> <no-key> <crc> <dead> <calls> <successes>": many installations in this one process,
// each kind of failure that is quick and a few successes; reports whatever was left behind.
int InstallLoop(const std::vector<std::wstring>& args) {
  if (args.size() != 6) return 2;
  const std::wstring& ok = args[0];
  const std::wstring& noKey = args[1];
  const std::wstring& crc = args[2];
  const std::wstring& dead = args[3];
  const int calls = _wtoi(args[4].c_str());
  const int successes = _wtoi(args[5].c_str());
  const std::wstring overlong(512, L'x');
  const std::wstring marker = SelfFolder() + L"InstRes.LST";

  const LoopCall kinds[] = {{"overlong", 570, 0}, {"in-progress", 574, 0}, {"reboot", 575, 0}, {"dead", 581, 1},
                            {"no-key", 591, 1},   {"crc", 605, 2},         {"success", 0, 2}};
  int unexpected = 0;
  int libraryLoads = 0;
  std::string firstUnexpected;
  const auto call = [&](const LoopCall& kind, int number) {
    std::wstring first = ok;
    std::wstring second = dead;
    unique_handle other;
    if (kind.code == 570) first = overlong;
    if (kind.code == 574) other.reset(::CreateEventW(nullptr, TRUE, FALSE, L"Global\\torva"));
    if (kind.code == 575) {
      const wchar_t text[] = L"Reboot Required.";  // with its NUL: 34 bytes
      const unique_stream file(_wfopen(marker.c_str(), L"wb"));
      if (file) std::fwrite(text, 1, sizeof(text), file.get());
    }
    if (kind.code == 581) first = dead;
    if (kind.code == 591) first = noKey;
    if (kind.code == 605) first = crc;
    // A failure since the last success removed the descriptor that named the previous service
    // pack: its file is then an ordinary file of the folder, which no descriptor may name.
    if (kind.code == 0) ::DeleteFileW((SelfFolder() + kServicePack).c_str());

    DWORD code = 0;
    const bool result = InstallTARNSPEx(first.c_str(), second.c_str(), &code);
    libraryLoads += kind.libraryLoads;
    const bool loaded = ::GetModuleHandleW(L"kovrasm.dll") != nullptr;
    other.reset();
    ::DeleteFileW(marker.c_str());
    const bool held = IsInstallationInProgress(L"torva");
    const bool right = kind.code == 0 ? result : !result && code == kind.code;
    if (!right || loaded || held) {
      if (unexpected++ == 0) {
        firstUnexpected = "call " + std::to_string(number) + " (" + kind.kind + "): result=" + std::to_string(result) +
                          " code=" + std::to_string(code) + " kovrasm_loaded=" + std::to_string(loaded) +
                          " event_held=" + std::to_string(held);
      }
    }
  };

  // Warm-up: whatever the system keeps after a first use (libraries, caches) is there before
  // the measuring starts.
  for (const LoopCall& kind : kinds) call(kind, -1);
  const std::uint64_t heapPerLoad = HeapKeptPerLoad(SelfFolder() + L"kovrasm.dll");
  libraryLoads = 0;
  const auto handleBefore = reinterpret_cast<std::uintptr_t>(ProbeHandleSlot());
  const SIZE_T workingSetBefore = WorkingSet();
  const std::uint64_t heapBefore = HeapBytesInUse();

  const int failureKinds = static_cast<int>(std::size(kinds)) - 1;
  const int successEvery = successes > 0 ? calls / successes : calls + 1;
  for (int i = 0; i < calls; ++i) {
    call((i + 1) % successEvery == 0 ? kinds[failureKinds] : kinds[i % failureKinds], i);
  }

  Report("calls=" + std::to_string(calls) + "\nunexpected=" + std::to_string(unexpected) +
         "\nfirst_unexpected=" + firstUnexpected + "\nhandle_before=" + std::to_string(handleBefore) +
         "\nhandle_after=" + std::to_string(reinterpret_cast<std::uintptr_t>(ProbeHandleSlot())) +
         "\nworking_set_before=" + std::to_string(workingSetBefore) +
         "\nworking_set_after=" + std::to_string(WorkingSet()) + "\nheap_before=" + std::to_string(heapBefore) +
         "\nheap_after=" + std::to_string(HeapBytesInUse()) + "\nlibrary_loads=" + std::to_string(libraryLoads) +
         "\nheap_per_library_load=" + std::to_string(heapPerLoad) + "\n");
  return 0;
}
const ChildRole kInstallLoop(L"loop", &InstallLoop);

class InstallInProcess : public InstallTest {
 protected:
  ModuleFolder folder_{{.program = kProgram, .testProgram = true}};

  DWORD RunRole(const std::vector<std::wstring>& args) {
    ::DeleteFileW((folder_ / kReport).c_str());
    return folder_.RunProgram(args).exitCode;
  }
};

// Without a code pointer there is nothing to report a failure through: the call refuses at
// once, and nothing is created or touched (not even the event name is formed).
TEST_F(InstallInProcess, NullCodePointerIsRefusedBeforeAnythingHappens) {
  const std::wstring base = publish_.ServicePack(L"nullcode", SelfFolder() + kServicePack, kServicePack);
  const std::set<std::wstring> before = folder_.Files();
  const std::size_t mark = publish_.Mark();

  ASSERT_EQ(RunRole({L"--child", L"install", base, base, L"null"}), 0u) << "the call did not return";
  EXPECT_EQ(ReadKeyValues(folder_ / kReport)["result"], "0");
  EXPECT_EQ(ReadLogEntries(), (Lines{{kDriver, L"start."}, {kDriver, L"Invalid Parameters."}}));
  std::set<std::wstring> after = folder_.Files();
  after.erase(kReport);
  EXPECT_EQ(after, before);
  for (const wchar_t* journal : {L"dastrel.journal", L"kovrasm.journal", L"tarnmisc.journal"}) {
    EXPECT_FALSE(FileExists(folder_ / journal)) << Narrow(journal);
  }
  EXPECT_TRUE(publish_.RequestsSince(mark).empty());
}

// A true result says nothing about the code: a first URL that fails before the second delivers
// leaves it as that attempt left it. A failed transfer writes no code of its own, so the
// caller's value is still there.
TEST_F(InstallInProcess, SuccessLeavesTheCodeAsTheDownloadsLeftIt) {
  const std::wstring base = publish_.ServicePack(L"fallback", SelfFolder() + kServicePack, kServicePack);
  const std::wstring dead = DeadUrl(L"sp/");
  const std::wstring folder = folder_.path();

  KeyValues report;
  RepeatWhileWineLosesTheStart([&] {
    folder_.ClearRunTraces();
    ASSERT_EQ(RunRole({L"--child", L"install", dead, base, std::to_wstring(kPreset)}), 0u);
    report = ReadKeyValues(folder_ / kReport);
  });
  EXPECT_EQ(report["result"], "1");
  EXPECT_EQ(report["code"], std::to_string(kPreset));

  // Each download: the first URL fails (no answer: status 4003), the second delivers.
  const auto fallback = [&](const std::wstring& file) {
    Lines lines = {{L"DownloadTARNSPServicePack", L"start."},
                   {L"DownloadTARNSPServicePack", L"calling INET_DownloadFile2 1."}};
    const Lines failed = FailedAttempt(dead + file, folder + file, 4003);
    lines.insert(lines.end(), failed.begin(), failed.end());
    lines.insert(lines.end(), {{L"DownloadTARNSPServicePack", L"INET_DownloadFile2 1 failed."},
                               {L"DownloadTARNSPServicePack", L"calling INET_DownloadFile2 2."}});
    Lines direct = DirectDownload(base + file, folder + file);
    lines.insert(lines.end(), direct.begin() + 2, direct.end());  // without its "start." and "calling ... 1."
    return lines;
  };
  const std::wstring commandLine = CommandLine(folder, kServicePack);
  Lines expected = {{kDriver, L"start."},
                    {L"GetModulePath", L"Entry"},
                    {L"GetModulePath", L"Exit"},
                    {L"ReadPublisherPolicy", L"No publisher is pinned: service packs run without a signature check."},
                    {L"GetModulePath", L"Entry"},
                    {L"GetModulePath", L"Exit"}};
  for (const Lines& part :
       {DownloadCall(dead + kDescriptor, base + kDescriptor, folder + kDescriptor), fallback(kDescriptor),
        Lines{{kDriver, L"DownloadTARNSPServicePack successful."},
              {L"GetServicePackName", L"start."},
              {L"GetServicePackName", L"end."}},
        DownloadCall(dead + kServicePack, base + kServicePack, folder + kServicePack), fallback(kServicePack),
        VerifiedAndRun(commandLine)}) {
    expected.insert(expected.end(), part.begin(), part.end());
  }
  ExpectSameLines(ReadLogEntries(), expected);
}

// Hundreds of installations in one process, each kind of quick failure and a few successes:
// no handle stays open, the download library is unloaded after every call, the event is
// released, and memory stays flat.
TEST_F(InstallInProcess, ManyInstallationsLeaveNothingBehind) {
  const std::wstring ok = publish_.ServicePack(L"loopok", SelfFolder() + kServicePack, kServicePack);
  // A small file keeps the failing downloads quick.
  const std::wstring small = SelfFolder() + L"dastrel.dll";
  const std::wstring noKey =
      publish_.ServicePack(L"loopnokey", small, L"small.bin", [](DescriptorKeys& keys) { keys.md5.reset(); });
  const std::wstring crc =
      publish_.ServicePack(L"loopcrc", small, L"small.bin", [](DescriptorKeys& keys) { keys.crc32 = "00000000"; });
  constexpr int kCalls = 250;
  constexpr int kSuccesses = 5;

  KeyValues report;
  RepeatWhileWineLosesTheStart([&] {
    folder_.ClearRunTraces();
    ASSERT_EQ(RunRole({L"--child", L"loop", ok, noKey, crc, DeadUrl(L""), std::to_wstring(kCalls),
                       std::to_wstring(kSuccesses)}),
              0u);
    report = ReadKeyValues(folder_ / kReport);
  });

  EXPECT_EQ(report["calls"], std::to_string(kCalls));
  EXPECT_EQ(report["unexpected"], "0") << report["first_unexpected"];
  EXPECT_EQ(report["handle_after"], report["handle_before"]) << "a handle stayed open";
  const auto number = [&](const char* key) { return std::strtod(report[key].c_str(), nullptr); };
  // What the stand-in library keeps of its own at each load (see HeapKeptPerLoad).
  const double libraryKept = number("library_loads") * number("heap_per_library_load");
  const double heapGrowth = number("heap_after") - number("heap_before") - libraryKept;
  const double workingSetGrowth = number("working_set_after") - number("working_set_before") - libraryKept;
  std::fprintf(stderr,
               "note: %d installations, %.0f loads of kovrasm.dll keeping %.0f bytes each: heap %+.0f bytes, "
               "working set %+.0f bytes besides\n",
               kCalls, number("library_loads"), number("heap_per_library_load"), heapGrowth, workingSetGrowth);
  // Each call allocates the event's four security objects, a library load and its buffers: a
  // leak of any of them would add well over 64 bytes a call.
  EXPECT_LT(heapGrowth, 64.0 * kCalls) << "heap blocks stayed allocated";
  EXPECT_LT(workingSetGrowth, 4.0 * 1048576) << "the working set grew";
}

}  // namespace
}  // namespace torvane::test::install
