// What the installation event takes and gives back: every step of building its security
// objects made to fail in turn, the releases that follow in their order, and many rounds of
// creation and failure that leave no allocation and no handle behind.
#include "upgrade/installation_event.h"

#include "base/unique_resource.h"
#include "tests/guard/guard_test_util.h"
#include "tests/support/wine.h"
#include "upgrade/installation_event_internal.h"

#include <gtest/gtest.h>

#include <aclapi.h>
#include <sddl.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

using torvane::test::EventSlots;
using torvane::test::UniqueBaseName;

// ---------------------------------------------------------------------------------------------
// The recording call table: every call is passed on to the real function (the real objects are
// allocated and freed) unless its step is told to fail. Each call is written down with the
// arguments that matter, and every object is named by its kind ("sa", "sid", "acl", "sd"), so
// that a release names what it released, or "unknown" for a pointer that was never handed out.

struct Recorder {
  std::vector<std::string> trace;
  std::set<std::string> failing;            // steps that fail: a call's name, or "find <name>"
  std::map<const void*, std::string> live;  // objects handed out and not yet released
};
Recorder* g_recorder = nullptr;

bool Fails(const std::string& step) { return g_recorder->failing.count(step) != 0; }
void Record(const std::string& line) { g_recorder->trace.push_back(line); }

std::string Allocated(const void* p, const char* kind) {
  g_recorder->live[p] = kind;
  return kind;
}
std::string NameOf(const void* p) {
  if (p == nullptr) return "null";
  const auto found = g_recorder->live.find(p);
  return found == g_recorder->live.end() ? "unknown" : found->second;
}
std::string Released(const void* p) {
  const std::string name = NameOf(p);
  g_recorder->live.erase(p);
  return name;
}
std::string Narrow(LPCWSTR text) { return text == nullptr ? "(null)" : std::string(text, text + wcslen(text)); }
std::string Hex(DWORD value) {
  char text[16];
  std::snprintf(text, sizeof(text), "0x%lx", static_cast<unsigned long>(value));
  return text;
}
std::string SidText(PSID sid) {
  LPSTR text = nullptr;
  if (!::ConvertSidToStringSidA(sid, &text)) return "(no SID)";
  const torvane::unique_hlocal owner(text);
  return text;
}
std::string Outcome(bool ok) { return ok ? " -> ok" : " -> fails"; }

HMODULE WINAPI RecordGetModuleHandleW(LPCWSTR name) {
  HMODULE module = Fails("GetModuleHandleW") ? nullptr : ::GetModuleHandleW(name);
  Record("GetModuleHandleW " + Narrow(name) + (module != nullptr ? " -> module" : " -> fails"));
  return module;
}
HMODULE WINAPI RecordLoadLibraryW(LPCWSTR name) {
  HMODULE module = Fails("LoadLibraryW") ? nullptr : ::LoadLibraryW(name);
  Record("LoadLibraryW " + Narrow(name) + (module != nullptr ? " -> module" : " -> fails"));
  return module;
}

BOOL WINAPI RecordAllocateAndInitializeSid(PSID_IDENTIFIER_AUTHORITY authority, BYTE count, DWORD s0, DWORD s1,
                                           DWORD s2, DWORD s3, DWORD s4, DWORD s5, DWORD s6, DWORD s7, PSID* sid) {
  // The SID that the arguments ask for, in its text form; the unused sub-authorities must be 0.
  unsigned long long value = 0;
  for (const BYTE byte : authority->Value) value = value << 8 | byte;
  std::string line = "AllocateAndInitializeSid S-1-" + std::to_string(value);
  const DWORD subAuthorities[] = {s0, s1, s2, s3, s4, s5, s6, s7};
  for (BYTE i = 0; i < 8; ++i) {
    if (i < count) line += "-" + std::to_string(subAuthorities[i]);
    else if (subAuthorities[i] != 0) line += " (unused sub-authority set)";
  }
  if (Fails("AllocateAndInitializeSid") ||
      !::AllocateAndInitializeSid(authority, count, s0, s1, s2, s3, s4, s5, s6, s7, sid)) {
    Record(line + " -> fails");
    return FALSE;
  }
  if (SidText(*sid) != line.substr(line.find("S-1-"))) line += " (made " + SidText(*sid) + ")";
  Record(line + " -> " + Allocated(*sid, "sid"));
  return TRUE;
}

DWORD WINAPI RecordSetEntriesInAclW(ULONG count, PEXPLICIT_ACCESS_W entries, PACL oldAcl, PACL* newAcl) {
  std::string line = "SetEntriesInAclW count=" + std::to_string(count);
  for (ULONG i = 0; i < count && entries != nullptr; ++i) {
    const EXPLICIT_ACCESS_W& e = entries[i];
    line += " access=" + Hex(e.grfAccessPermissions) + " mode=" + std::to_string(e.grfAccessMode) +
            " inherit=" + std::to_string(e.grfInheritance) +
            " multiple=" + (e.Trustee.pMultipleTrustee == nullptr ? "null" : "set") + "/" +
            std::to_string(e.Trustee.MultipleTrusteeOperation) + " form=" + std::to_string(e.Trustee.TrusteeForm) +
            " type=" + std::to_string(e.Trustee.TrusteeType) + " trustee=" + NameOf(e.Trustee.ptstrName);
  }
  line += " old=" + NameOf(oldAcl);
  if (Fails("SetEntriesInAclW")) {
    Record(line + " -> fails");
    return ERROR_NOT_ENOUGH_MEMORY;
  }
  const DWORD result = ::SetEntriesInAclW(count, entries, oldAcl, newAcl);
  Record(line + (result == ERROR_SUCCESS ? " -> " + Allocated(*newAcl, "acl") : " -> fails"));
  return result;
}

BOOL WINAPI RecordInitializeSecurityDescriptor(PSECURITY_DESCRIPTOR sd, DWORD revision) {
  const bool ok = !Fails("InitializeSecurityDescriptor") && ::InitializeSecurityDescriptor(sd, revision);
  Record("InitializeSecurityDescriptor " + NameOf(sd) + " revision=" + std::to_string(revision) + Outcome(ok));
  return ok;
}

BOOL WINAPI RecordSetSecurityDescriptorDacl(PSECURITY_DESCRIPTOR sd, BOOL present, PACL acl, BOOL defaulted) {
  const bool ok = !Fails("SetSecurityDescriptorDacl") && ::SetSecurityDescriptorDacl(sd, present, acl, defaulted);
  Record("SetSecurityDescriptorDacl " + NameOf(sd) + " present=" + std::to_string(present) + " dacl=" + NameOf(acl) +
         " defaulted=" + std::to_string(defaulted) + Outcome(ok));
  return ok;
}

PVOID WINAPI RecordFreeSid(PSID sid) {
  Record("FreeSid " + Released(sid));
  return ::FreeSid(sid);
}

template <typename Function>
FARPROC AsFarProc(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

FARPROC WINAPI RecordGetProcAddress(HMODULE module, LPCSTR name) {
  const std::string function = name;
  const bool found = !Fails("find " + function) && ::GetProcAddress(module, name) != nullptr;
  const std::string where = module == ::GetModuleHandleW(L"advapi32.dll") ? "" : " (not in Advapi32.dll)";
  Record("GetProcAddress " + function + where + (found ? " -> found" : " -> missing"));
  if (!found) return nullptr;
  if (function == "AllocateAndInitializeSid") return AsFarProc(&RecordAllocateAndInitializeSid);
  if (function == "SetEntriesInAclW") return AsFarProc(&RecordSetEntriesInAclW);
  if (function == "InitializeSecurityDescriptor") return AsFarProc(&RecordInitializeSecurityDescriptor);
  if (function == "SetSecurityDescriptorDacl") return AsFarProc(&RecordSetSecurityDescriptorDacl);
  if (function == "FreeSid") return AsFarProc(&RecordFreeSid);
  return ::GetProcAddress(module, name);
}

HLOCAL WINAPI RecordLocalAlloc(UINT flags, SIZE_T bytes) {
  HLOCAL block = Fails("LocalAlloc") ? nullptr : ::LocalAlloc(flags, bytes);
  Record("LocalAlloc flags=" + Hex(flags) + " bytes=" + std::to_string(bytes) +
         (block != nullptr ? " -> " + Allocated(block, "sd") : " -> fails"));
  return block;
}
HLOCAL WINAPI RecordLocalFree(HLOCAL block) {
  Record("LocalFree " + Released(block));
  return ::LocalFree(block);
}
void* RecordMalloc(std::size_t bytes) {
  void* block = Fails("malloc") ? nullptr : std::malloc(bytes);
  Record("malloc " + std::to_string(bytes) + (block != nullptr ? " -> " + Allocated(block, "sa") : " -> fails"));
  return block;
}
void RecordFree(void* block) {
  Record("free " + Released(block));
  std::free(block);
}

const EventSystemCalls kRecordingCalls = {&RecordGetModuleHandleW, &RecordLoadLibraryW, &RecordGetProcAddress,
                                          &RecordLocalAlloc,       &RecordLocalFree,    &RecordMalloc,
                                          &RecordFree};

class RecordedEventCalls : public testing::Test {
 protected:
  RecordedEventCalls() {
    g_recorder = &recorder_;
    previous_ = ReplaceEventSystemCalls(&kRecordingCalls);
  }
  ~RecordedEventCalls() override {
    ReplaceEventSystemCalls(previous_);
    g_recorder = nullptr;
  }

  Recorder recorder_;
  const EventSystemCalls* previous_ = nullptr;
};

// ---------------------------------------------------------------------------------------------
// Each step made to fail in turn.

// The contract is the release: whatever was taken is given back in its order (a failed build
// gives back what it took last first), and the attributes last. Allocation sizes and the order of the look-ups are the implementation's own,
// so the trace is compared as the steps that failed and the releases, in their order.
std::vector<std::string> FailuresAndReleases(const std::vector<std::string>& trace) {
  std::vector<std::string> kept;
  for (const std::string& line : trace) {
    const std::string first = line.substr(0, line.find(' '));
    if (line.ends_with(" -> fails") || line.ends_with(" -> missing")) {
      // "GetProcAddress <function>" names the function; any other step by its call alone.
      const std::string what = first == "GetProcAddress" ? line.substr(0, line.find(' ', first.size() + 1)) : first;
      kept.push_back(what + (line.ends_with(" -> missing") ? " missing" : " fails"));
    } else if (first == "FreeSid" || first == "LocalFree" || first == "free") {
      kept.push_back(line);
    }
  }
  return kept;
}

// The release of a held or failed event: SID, access list, descriptor, then the attributes.
const std::vector<std::string> kRelease = {"FreeSid sid", "LocalFree acl", "LocalFree sd", "free sa"};
const std::vector<std::string> kFreeSa = {"free sa"};
const std::vector<std::string> kReleaseFromSid = {"FreeSid sid", "free sa"};
const std::vector<std::string> kReleaseFromAcl = {"LocalFree acl", "FreeSid sid", "free sa"};
const std::vector<std::string> kReleaseFromSd = {"LocalFree sd", "LocalFree acl", "FreeSid sid", "free sa"};

// `failure` followed by `release`.
std::vector<std::string> Then(const std::string& failure, const std::vector<std::string>& release) {
  std::vector<std::string> lines = {failure};
  lines.insert(lines.end(), release.begin(), release.end());
  return lines;
}

struct FailureCase {
  const char* name;
  std::set<std::string> failing;
  bool nameTakenByMutex;  // CreateEventW itself fails, for real
  bool created;
  std::vector<std::string> release;  // the failed steps and releases of the creation and the closing
};

const std::vector<FailureCase>& FailureCases() {
  static const std::vector<FailureCase> cases = {
      {"Succeeds", {}, false, true, kRelease},
      {"HeapAllocationFails", {"malloc"}, false, false, {"malloc fails"}},
      {"LibraryLoadedWhenNotYetLoaded", {"GetModuleHandleW"}, false, true, Then("GetModuleHandleW fails", kRelease)},
      {"NoSecurityLibrary", {"GetModuleHandleW", "LoadLibraryW"}, false, false,
       {"GetModuleHandleW fails", "LoadLibraryW fails", "free sa"}},
      {"AllocateAndInitializeSidMissing", {"find AllocateAndInitializeSid"}, false, false,
       Then("GetProcAddress AllocateAndInitializeSid missing", kFreeSa)},
      {"SetEntriesInAclMissing", {"find SetEntriesInAclW"}, false, false,
       Then("GetProcAddress SetEntriesInAclW missing", kFreeSa)},
      {"InitializeSecurityDescriptorMissing", {"find InitializeSecurityDescriptor"}, false, false,
       Then("GetProcAddress InitializeSecurityDescriptor missing", kFreeSa)},
      {"SetSecurityDescriptorDaclMissing", {"find SetSecurityDescriptorDacl"}, false, false,
       Then("GetProcAddress SetSecurityDescriptorDacl missing", kFreeSa)},
      {"FreeSidMissing", {"find FreeSid"}, false, false, Then("GetProcAddress FreeSid missing", kFreeSa)},
      {"SidFails", {"AllocateAndInitializeSid"}, false, false, Then("AllocateAndInitializeSid fails", kFreeSa)},
      {"AccessListFails", {"SetEntriesInAclW"}, false, false, Then("SetEntriesInAclW fails", kReleaseFromSid)},
      {"DescriptorAllocationFails", {"LocalAlloc"}, false, false, Then("LocalAlloc fails", kReleaseFromAcl)},
      {"DescriptorInitialisationFails", {"InitializeSecurityDescriptor"}, false, false,
       Then("InitializeSecurityDescriptor fails", kReleaseFromSd)},
      {"DescriptorDaclFails", {"SetSecurityDescriptorDacl"}, false, false,
       Then("SetSecurityDescriptorDacl fails", kReleaseFromSd)},
      {"EventCreationFails", {}, true, false, kRelease},
  };
  return cases;
}

// Runs one case: creation, and closing when it succeeded. Checks the result and the slots; the
// trace is left in the recorder.
void RunCase(const FailureCase& c) {
  const std::wstring base = UniqueBaseName(L"tvfail");
  torvane::unique_handle mutex;
  if (c.nameTakenByMutex) {
    mutex.reset(::CreateMutexW(nullptr, FALSE, (L"Global\\" + base).c_str()));
    ASSERT_TRUE(mutex);
  }
  EventSlots slots;
  const HANDLE event = slots.Create(base.c_str());
  const DWORD error = ::GetLastError();
  ASSERT_EQ(event != nullptr, c.created);
  if (c.created) {
    EXPECT_EQ(slots.FilledSecuritySlots(), 4);
    EXPECT_TRUE(slots.Close());
    EXPECT_EQ(slots.hEvent, nullptr);
  } else if (c.nameTakenByMutex) {
    EXPECT_EQ(error, static_cast<DWORD>(ERROR_INVALID_HANDLE)) << "CreateEventW's own error survives the clean-up";
  }
  EXPECT_EQ(slots.FilledSecuritySlots(), 0);
}

TEST_F(RecordedEventCalls, EveryFailingStepReleasesWhatWasTakenInOrder) {
  for (const FailureCase& c : FailureCases()) {
    SCOPED_TRACE(c.name);
    recorder_.trace.clear();
    recorder_.failing = c.failing;
    RunCase(c);
    EXPECT_EQ(FailuresAndReleases(recorder_.trace), c.release) << testing::PrintToString(recorder_.trace);
    EXPECT_TRUE(recorder_.live.empty()) << recorder_.live.size() << " objects not released";
  }
}

// A failed search for the security library leaves the one found earlier in use: an event
// created before it still has its objects freed.
TEST_F(RecordedEventCalls, FailedLibrarySearchKeepsTheLibraryOfHeldEvents) {
  EventSlots held;
  ASSERT_NE(held.Create(UniqueBaseName(L"tvheld").c_str()), nullptr);
  recorder_.failing = {"GetModuleHandleW", "LoadLibraryW"};
  EventSlots failed;
  EXPECT_EQ(failed.Create(UniqueBaseName(L"tvfail").c_str()), nullptr);

  recorder_.failing.clear();
  recorder_.trace.clear();
  EXPECT_TRUE(held.Close());
  EXPECT_EQ(FailuresAndReleases(recorder_.trace), kRelease);
  EXPECT_TRUE(recorder_.live.empty());
}

TEST_F(RecordedEventCalls, ManyRoundsLeaveNoAllocationAndNoHandle) {
  const HANDLE before = torvane::test::ProbeHandleSlot();
  const std::wstring tooLong(600, L'n');
  for (int round = 0; round < 20; ++round) {
    for (const FailureCase& c : FailureCases()) {
      recorder_.trace.clear();
      recorder_.failing = c.failing;
      RunCase(c);
    }
    recorder_.failing.clear();
    EventSlots refused;
    EXPECT_EQ(refused.Create(tooLong.c_str()), nullptr);
    EXPECT_FALSE(IsInstallationInProgress(UniqueBaseName(L"tvnone").c_str()));
    if (HasFailure()) break;
  }
  EXPECT_TRUE(recorder_.live.empty()) << recorder_.live.size() << " objects not released";
  EXPECT_EQ(torvane::test::ProbeHandleSlot(), before) << "a handle was left open";
}

}  // namespace
