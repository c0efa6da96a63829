// The installation event as callers and other processes see it: its arguments, its kind and
// access list, and its lifetime across processes.
#include "upgrade/installation_event.h"

#include "base/unique_resource.h"
#include "tests/guard/guard_test_util.h"
#include "tests/support/child_process.h"
#include "upgrade/installation_event_internal.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using torvane::test::ChildCommandLine;
using torvane::test::DaclText;
using torvane::test::DaclTextOf;
using torvane::test::EventExists;
using torvane::test::EventSlots;
using torvane::test::RunAndWait;
using torvane::test::UniqueBaseName;

// One allow entry, inherited by objects and containers (OICI), granting 0x1f0003
// (EVENT_ALL_ACCESS) to Everyone (WD).
constexpr const wchar_t* kFullAccessForEveryone = L"D:(A;OICI;0x1f0003;;;WD)";
// Upper bound on each wait in the child and in the parent, so a stalled holder fails the test
// rather than hanging it.
constexpr DWORD kBoundedWaitMs = 120000;
// Set as the last error just before creation, so a check of ERROR_SUCCESS or ERROR_ALREADY_EXISTS
// proves that creation wrote it rather than left an earlier value.
constexpr DWORD kUntouchedError = 0xDEAD;

// Child: 1 when the installation named by args[0] is in progress, 0 when not.
int ReportInProgress(const std::vector<std::wstring>& args) {
  // Exit code 2 for a wrong argument count, apart from the answers 0 and 1 that the parent
  // compares.
  if (args.size() != 1) return 2;
  return IsInstallationInProgress(args[0].c_str()) ? 1 : 0;
}
const torvane::test::ChildRole kInProgressRole(L"in-progress", &ReportInProgress);

// Child: creates the installation event args[0] (a new one), signals args[1], waits until its
// own event is signalled through another handle, then waits for args[2] and ends without
// closing anything.
int HoldAndEnd(const std::vector<std::wstring>& args) {
  if (args.size() != 3) return 2;
  // Never closed, not even by a destructor at exit: the process's end must release the event.
  EventSlots& slots = *new EventSlots;
  ::SetLastError(kUntouchedError);
  // Codes 3 to 7 each name the step that stopped the holder; the parent prints the exit code when
  // the ready signal never comes.
  if (slots.Create(args[0].c_str()) == nullptr) return 3;
  if (::GetLastError() != ERROR_SUCCESS) return 4;  // CreateEventW's answer for a new event
  const torvane::unique_handle ready(::OpenEventW(EVENT_MODIFY_STATE, FALSE, args[1].c_str()));
  const torvane::unique_handle release(::OpenEventW(SYNCHRONIZE, FALSE, args[2].c_str()));
  // ready is set only after the event exists, and the parent waits for it before checking that the
  // event can be seen.
  if (!ready || !release || !::SetEvent(ready.get())) return 5;
  // Returns only when the parent signals the same event through its own handle, which shows that
  // both handles reach one object.
  if (::WaitForSingleObject(slots.hEvent, kBoundedWaitMs) != WAIT_OBJECT_0) return 6;
  // Returns without Close, so only the process's end closes its handle to the event.
  if (::WaitForSingleObject(release.get(), kBoundedWaitMs) != WAIT_OBJECT_0) return 7;
  return 0;
}
const torvane::test::ChildRole kHoldRole(L"hold-and-end", &HoldAndEnd);

// ---------------------------------------------------------------------------------------------

TEST(InstallationEventArguments, NullPointersAreRefusedAndNothingIsTouched) {
  const std::wstring base = UniqueBaseName(L"tvnull");
  // Stand-ins for slot contents that must be neither freed nor emptied.
  const auto sa = reinterpret_cast<SECURITY_ATTRIBUTES*>(0x10);
  const auto sid = reinterpret_cast<PSID>(0x20);
  const auto acl = reinterpret_cast<PACL>(0x30);
  const auto sd = reinterpret_cast<PSECURITY_DESCRIPTOR>(0x40);
  const auto event = reinterpret_cast<HANDLE>(0x50);
  // Each pass nulls exactly one of the five arguments: the fifth is the name for creation and the
  // event slot for closing.
  for (int missing = 0; missing < 5; ++missing) {
    SCOPED_TRACE(testing::Message() << "argument " << missing + 1 << " is null");
    SECURITY_ATTRIBUTES* pSa = sa;
    PSID pSid = sid;
    PACL pAcl = acl;
    PSECURITY_DESCRIPTOR pSd = sd;
    HANDLE hEvent = event;
    EXPECT_EQ(CreateInstallationEvent(missing == 0 ? nullptr : &pSa, missing == 1 ? nullptr : &pSid,
                                      missing == 2 ? nullptr : &pAcl, missing == 3 ? nullptr : &pSd,
                                      missing == 4 ? nullptr : base.c_str()),
              nullptr);
    // The event is looked for in the global namespace, under the base name with the "Global\"
    // prefix.
    EXPECT_FALSE(EventExists(L"Global\\" + base));
    EXPECT_FALSE(CloseInstallationEvent(missing == 0 ? nullptr : &pSa, missing == 1 ? nullptr : &pSid,
                                        missing == 2 ? nullptr : &pAcl, missing == 3 ? nullptr : &pSd,
                                        missing == 4 ? nullptr : &hEvent));
    EXPECT_EQ(pSa, sa);
    EXPECT_EQ(pSid, sid);
    EXPECT_EQ(pAcl, acl);
    EXPECT_EQ(pSd, sd);
    EXPECT_EQ(hEvent, event);
  }
  EXPECT_FALSE(IsInstallationInProgress(nullptr));
  PSID pSid = nullptr;
  PACL pAcl = nullptr;
  PSECURITY_DESCRIPTOR pSd = nullptr;
  // The internal builder and freeing routine also return 0 when their first pointer is null.
  EXPECT_EQ(BuildEventSecurityAttributes(nullptr, &pSid, &pAcl, &pSd, EVENT_ALL_ACCESS), 0);
  EXPECT_EQ(FreeEventSecurityObjects(nullptr, nullptr, nullptr, nullptr), 0);
}

TEST(InstallationEvent, IsAManualResetEventThatEveryoneMayOpen) {
  const std::wstring base = UniqueBaseName(L"tvkind");
  EventSlots slots;
  ::SetLastError(kUntouchedError);
  ASSERT_NE(slots.Create(base.c_str()), nullptr);
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_SUCCESS)) << "CreateEventW's last error for a new event";

  ASSERT_EQ(slots.FilledSecuritySlots(), 4);
  // The attributes point at the descriptor held in its own slot and make the handle
  // non-inheritable.
  EXPECT_EQ(slots.pSecurityAttributes->nLength, sizeof(SECURITY_ATTRIBUTES));
  EXPECT_EQ(slots.pSecurityAttributes->lpSecurityDescriptor, slots.pSecurityDescriptor);
  EXPECT_EQ(slots.pSecurityAttributes->bInheritHandle, FALSE);
  // What was built, and what the kernel object kept of it (Wine keeps an event's list).
  EXPECT_EQ(DaclText(slots.pSecurityDescriptor), kFullAccessForEveryone);
  // Read back from the kernel object, not from the descriptor that was passed in.
  EXPECT_EQ(DaclTextOf(slots.hEvent), kFullAccessForEveryone);

  EXPECT_EQ(::WaitForSingleObject(slots.hEvent, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "created non-signalled";
  ASSERT_TRUE(::SetEvent(slots.hEvent));
  EXPECT_EQ(::WaitForSingleObject(slots.hEvent, 0), WAIT_OBJECT_0);
  // A second successful zero-timeout wait shows the first wait did not reset the event.
  EXPECT_EQ(::WaitForSingleObject(slots.hEvent, 0), WAIT_OBJECT_0) << "manual reset: a wait does not reset it";

  EXPECT_TRUE(IsInstallationInProgress(base.c_str()));
  EXPECT_TRUE(slots.Close());
  EXPECT_EQ(slots.FilledSecuritySlots(), 0);
  EXPECT_EQ(slots.hEvent, nullptr);
  // Once Close has run, no handle keeps the name open, so the event can no longer be seen.
  EXPECT_FALSE(IsInstallationInProgress(base.c_str()));
  EXPECT_TRUE(slots.Close()) << "closing emptied slots again changes nothing";
}

// ---------------------------------------------------------------------------------------------
// Other processes.

TEST(InstallationEventAcrossProcesses, SeenWhileHeldAndNotAfterClosing) {
  const std::wstring base = UniqueBaseName(L"tvseen");
  EventSlots slots;
  ASSERT_NE(slots.Create(base.c_str()), nullptr);
  // RunAndWait gives the child's exit code: 1 means another process sees the held event.
  EXPECT_EQ(RunAndWait(ChildCommandLine(L"in-progress", {base})), 1u);
  ASSERT_TRUE(slots.Close());
  EXPECT_EQ(RunAndWait(ChildCommandLine(L"in-progress", {base})), 0u);
}

TEST(InstallationEventAcrossProcesses, SecondCreationOpensTheHoldersEventWhichItsEndReleases) {
  const std::wstring base = UniqueBaseName(L"tvhold");
  const std::wstring readyName = UniqueBaseName(L"torvane-test-ready");
  const std::wstring releaseName = UniqueBaseName(L"torvane-test-release");
  // Both are manual-reset and start non-signalled, so a signal set before the other side waits is
  // not lost.
  const torvane::unique_handle ready(::CreateEventW(nullptr, TRUE, FALSE, readyName.c_str()));
  const torvane::unique_handle release(::CreateEventW(nullptr, TRUE, FALSE, releaseName.c_str()));
  ASSERT_TRUE(ready && release);

  torvane::test::Process holder(ChildCommandLine(L"hold-and-end", {base, readyName, releaseName}));
  ASSERT_TRUE(holder.started()) << holder.startError();
  // Bounded, and cut short when the holder ends without having signalled.
  DWORD waited = WAIT_TIMEOUT;
  // Waits in 100 ms steps so that a holder which ends early stops the loop instead of using up the
  // whole bound.
  for (DWORD ms = 0; ms < kBoundedWaitMs && waited == WAIT_TIMEOUT && !holder.HasEnded(); ms += 100) {
    waited = ::WaitForSingleObject(ready.get(), 100);
  }
  // One last zero-timeout check catches a ready signal set just before the holder ended.
  if (waited != WAIT_OBJECT_0) waited = ::WaitForSingleObject(ready.get(), 0);
  ASSERT_EQ(waited, WAIT_OBJECT_0) << "the holder did not create its event; exit code " << holder.ExitCode();
  EXPECT_TRUE(IsInstallationInProgress(base.c_str()));

  EventSlots second;
  ::SetLastError(kUntouchedError);
  ASSERT_NE(second.Create(base.c_str()), nullptr);
  // The second creation opened the holder's existing event rather than creating a new one.
  EXPECT_EQ(::GetLastError(), static_cast<DWORD>(ERROR_ALREADY_EXISTS));
  // The same event: signalled through this handle, the holder sees its own handle signalled.
  ASSERT_TRUE(::SetEvent(second.hEvent));
  ASSERT_TRUE(second.Close());
  // Closing the second handle leaves the holder's handle open, so the event can still be seen.
  EXPECT_TRUE(IsInstallationInProgress(base.c_str())) << "the holder still has it";

  ASSERT_TRUE(::SetEvent(release.get()));
  ASSERT_TRUE(holder.Wait(kBoundedWaitMs));
  EXPECT_EQ(holder.ExitCode(), 0u);
  // The holder returned 0 without closing anything, so its process's end released the last handle.
  EXPECT_FALSE(IsInstallationInProgress(base.c_str())) << "the holder's end released the event";
}

}  // namespace
