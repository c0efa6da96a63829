// The launchers' paths that Wine cannot reach (nobody at the console, a refused token, a missing
// system library or function, a failed duplication or environment block, a shell that answers
// without a process), through a fake table of the system calls. The fakes hand out made-up
// values, check every argument they get and journal what they hand out and what comes back.
#include "process/exec_file_as_console_user.h"
#include "process/process_launchers_internal.h"
#include "process/shell_execute_and_wait.h"
#include "tests/process/process_roles.h"
#include "tests/support/program_run.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace {

using torvane::test::kUntouched;
using Events = std::vector<std::string>;

// Where the fake system fails.
enum class Fail {
  // Each value makes one fake fail; Nothing lets every fake succeed, and since a run holds one
  // value, at most one step fails.
  Nothing,
  Kernel32Lookup,
  UserenvLoad,
  CreateEnvironmentBlockLookup,
  DestroyEnvironmentBlockLookup,
  WtsapiLoad,
  QueryUserTokenLookup,
  // Makes the session query return kNoConsoleSession; this fake sets no last error, so the error a
  // test expects here comes from the launcher itself.
  NoConsoleSession,
  TokenRefused,
  AdvapiLoad,
  CreateProcessLookup,
  DuplicateLookup,
  Duplication,
  // A failed environment block is not fatal: the success tests below expect the launch to go on
  // without one.
  EnvironmentBlock,
  Creation,
  ExitCodeQuery,
};

// Made-up handles are only compared and journaled, never dereferenced, so any distinct integer
// serves.
template <typename T>
T Fake(std::uintptr_t value) {
  return reinterpret_cast<T>(value);
}
// Each value is distinct so the journal and FakeCloseHandle can tell which resource a call got
// back.
const HMODULE kKernel32 = Fake<HMODULE>(0x1000);
const HANDLE kUserToken = Fake<HANDLE>(0x2001);
const HANDLE kPrimaryToken = Fake<HANDLE>(0x2002);
const HANDLE kProcess = Fake<HANDLE>(0x3001);
const HANDLE kThread = Fake<HANDLE>(0x3002);
const HANDLE kGarbage = Fake<HANDLE>(0x9999);  // what a failing call leaves in its out-value
const LPVOID kBlock = Fake<LPVOID>(0x4000);
constexpr DWORD kSession = 3;
constexpr DWORD kChildExitCode = 42;
constexpr DWORD kNoConsoleSession = 0xFFFFFFFF;

// The only libraries FakeLoadLibraryEx accepts, each by its full path in the system folder.
const std::map<std::wstring, HMODULE> kLibraries = {
    {L"Userenv.dll", Fake<HMODULE>(0x1001)}, {L"Wtsapi32.dll", Fake<HMODULE>(0x1002)}, {L"Advapi32.dll", Fake<HMODULE>(0x1003)}};

// State shared by all fakes for one test: the failure to inject, the command-line pointer
// CreateProcessAsUserW must receive, the ordered journal, and the flags and environment that call
// got.
struct FakeSystem {
  Fail fail = Fail::Nothing;
  LPWSTR commandLine = nullptr;
  Events events;
  DWORD creationFlags = 0;
  LPVOID environment = nullptr;
};
// The fakes are plain function pointers with no context argument, so they reach their state
// through this pointer, which is set only while a FakeSystemFixture lives.
FakeSystem* g_system = nullptr;

void Journal(const std::string& event) { g_system->events.push_back(event); }
// A broken argument rule does not fail the test by itself; it adds a journal line, which then
// breaks the tests' comparison of the whole journal.
void Contract(bool kept, const char* what) {
  if (!kept) Journal(std::string("contract broken: ") + what);
}
// Sets the last error and returns FALSE, the way the real calls report failure.
BOOL Refuse(DWORD error) {
  ::SetLastError(error);
  return FALSE;
}

// Reverse lookup for the journal; an unknown module shows as "free ?" and so breaks the expected
// events.
std::string NameOf(HMODULE module) {
  for (const auto& [name, value] : kLibraries) {
    if (value == module) return torvane::test::Utf8(name);
  }
  return "?";
}

std::wstring SystemFolder() {
  WCHAR folder[MAX_PATH] = {};
  ::GetSystemDirectoryW(folder, MAX_PATH);
  return folder;
}

// The comparison is case-sensitive, so only the exact lower-case name passes; a wrong name is
// journaled, but kKernel32 is still returned so the run goes on.
HMODULE WINAPI FakeGetModuleHandle(LPCWSTR name) {
  Contract(name != nullptr && std::wstring(name) == L"kernel32.dll", "kernel32 by name");
  return kKernel32;
}

HMODULE WINAPI FakeLoadLibraryEx(LPCWSTR path, HANDLE reserved, DWORD flags) {
  for (const auto& [name, module] : kLibraries) {
    // A bare name or a path outside the system folder matches no entry and falls through to the
    // broken-contract line.
    if (std::wstring(path) != SystemFolder() + L"\\" + name) continue;
    Contract(reserved == nullptr && flags == LOAD_WITH_ALTERED_SEARCH_PATH, "load flags");
    // A failed load sets ERROR_MOD_NOT_FOUND and journals nothing, so the expected events show
    // neither a load nor a free for that library.
    if ((name == L"Userenv.dll" && g_system->fail == Fail::UserenvLoad) ||
        (name == L"Wtsapi32.dll" && g_system->fail == Fail::WtsapiLoad) ||
        (name == L"Advapi32.dll" && g_system->fail == Fail::AdvapiLoad)) {
      ::SetLastError(ERROR_MOD_NOT_FOUND);
      return nullptr;
    }
    Journal("load " + torvane::test::Utf8(name));
    return module;
  }
  Journal("contract broken: loaded " + torvane::test::Utf8(path) + " (not a system library by full path)");
  return nullptr;
}

BOOL WINAPI FakeFreeLibrary(HMODULE module) {
  Journal("free " + NameOf(module));
  return TRUE;
}

DWORD WINAPI FakeGetActiveConsoleSessionId() { return g_system->fail == Fail::NoConsoleSession ? kNoConsoleSession : kSession; }

// kGarbage is written before the failure check, so a launcher that closed or used the out-value of
// a refused call would show an unknown handle in the journal.
BOOL WINAPI FakeQueryUserToken(ULONG session, PHANDLE token) {
  Contract(session == kSession && token != nullptr, "WTSQueryUserToken arguments");
  *token = kGarbage;
  if (g_system->fail == Fail::TokenRefused) return Refuse(ERROR_PRIVILEGE_NOT_HELD);
  Journal("hand out user token");
  *token = kUserToken;
  return TRUE;
}

// Accepts only the user token, duplicated with MAXIMUM_ALLOWED into a primary token at
// identification level, without security attributes.
BOOL WINAPI FakeDuplicateTokenEx(HANDLE token, DWORD access, LPSECURITY_ATTRIBUTES attributes,
                                 SECURITY_IMPERSONATION_LEVEL level, TOKEN_TYPE type, PHANDLE duplicate) {
  Contract(token == kUserToken && access == MAXIMUM_ALLOWED && attributes == nullptr &&
               level == SecurityIdentification && type == TokenPrimary && duplicate != nullptr,
           "DuplicateTokenEx arguments");
  *duplicate = kGarbage;
  if (g_system->fail == Fail::Duplication) return Refuse(ERROR_BAD_TOKEN_TYPE);
  Journal("hand out primary token");
  *duplicate = kPrimaryToken;
  return TRUE;
}

BOOL WINAPI FakeCreateEnvironmentBlock(LPVOID* block, HANDLE token, BOOL inherit) {
  Contract(block != nullptr && token == kPrimaryToken && inherit == FALSE, "CreateEnvironmentBlock arguments");
  *block = kGarbage;
  if (g_system->fail == Fail::EnvironmentBlock) return Refuse(ERROR_NOT_ENOUGH_MEMORY);
  Journal("hand out environment block");
  *block = kBlock;
  return TRUE;
}

// Destroying anything but kBlock, such as the kGarbage a failed creation leaves, is journaled as a
// broken contract.
BOOL WINAPI FakeDestroyEnvironmentBlock(LPVOID block) {
  Journal(block == kBlock ? "destroy environment block" : "contract broken: destroyed another block");
  return TRUE;
}

BOOL WINAPI FakeCreateProcessAsUser(HANDLE token, LPCWSTR application, LPWSTR commandLine,
                                    LPSECURITY_ATTRIBUTES processAttributes, LPSECURITY_ATTRIBUTES threadAttributes,
                                    BOOL inherit, DWORD flags, LPVOID environment, LPCWSTR directory,
                                    LPSTARTUPINFOW startup, LPPROCESS_INFORMATION info) {
  // commandLine is compared by pointer, so the launcher must pass the caller's own writable
  // buffer; the program comes only from the command line, with no inherited handles and no
  // directory.
  Contract(token == kPrimaryToken && application == nullptr && commandLine == g_system->commandLine &&
               processAttributes == nullptr && threadAttributes == nullptr && inherit == FALSE &&
               directory == nullptr && info != nullptr,
           "CreateProcessAsUserW arguments");
  const STARTUPINFOW& s = *startup;
  // Only cb and lpDesktop may be set; the next check demands that every other field of the startup
  // record stays zero.
  Contract(s.cb == sizeof(STARTUPINFOW) && s.lpDesktop != nullptr && std::wstring(s.lpDesktop) == L"winsta0\\default",
           "startup record: size and desktop");
  Contract(s.lpReserved == nullptr && s.lpTitle == nullptr && s.dwX == 0 && s.dwY == 0 && s.dwXSize == 0 &&
               s.dwYSize == 0 && s.dwXCountChars == 0 && s.dwYCountChars == 0 && s.dwFillAttribute == 0 &&
               s.dwFlags == 0 && s.wShowWindow == 0 && s.cbReserved2 == 0 && s.lpReserved2 == nullptr &&
               s.hStdInput == nullptr && s.hStdOutput == nullptr && s.hStdError == nullptr,
           "startup record: all else zero");
  // Flags and environment are recorded before the failure check, so a failed creation can be
  // inspected too.
  g_system->creationFlags = flags;
  g_system->environment = environment;
  // A failed creation leaves kGarbage in hProcess, so closing it afterwards would journal an
  // unknown handle.
  info->hProcess = kGarbage;
  if (g_system->fail == Fail::Creation) return Refuse(ERROR_FILE_NOT_FOUND);
  Journal("hand out process and thread");
  *info = PROCESS_INFORMATION{kProcess, kThread, 11, 12};
  return TRUE;
}

DWORD WINAPI FakeWaitForSingleObject(HANDLE handle, DWORD milliseconds) {
  // Only an infinite wait on the process handle is accepted; the fake always reports the process
  // as ended.
  Journal(handle == kProcess && milliseconds == INFINITE ? "wait for process" : "contract broken: wait");
  return WAIT_OBJECT_0;
}

BOOL WINAPI FakeGetExitCodeProcess(HANDLE process, LPDWORD code) {
  Contract(process == kProcess && code != nullptr, "GetExitCodeProcess arguments");
  // On refusal *code is left alone; AnUnreadableExitCodeGivesZero shows the launcher then reports
  // 0.
  if (g_system->fail == Fail::ExitCodeQuery) return Refuse(ERROR_ACCESS_DENIED);
  *code = kChildExitCode;
  return TRUE;
}

BOOL WINAPI FakeCloseHandle(HANDLE handle) {
  // Only the four handles a launch hands out have names; kGarbage or any other value journals a
  // broken contract.
  const std::map<HANDLE, std::string> names = {
      {kUserToken, "user token"}, {kPrimaryToken, "primary token"}, {kProcess, "process"}, {kThread, "thread"}};
  const auto found = names.find(handle);
  Journal(found != names.end() ? "close " + found->second : "contract broken: closed an unknown handle");
  return TRUE;
}

// Goes through void* to turn a typed function pointer into the FARPROC the table holds.
template <typename Function>
FARPROC AsFarProc(Function* function) {
  return reinterpret_cast<FARPROC>(reinterpret_cast<void*>(function));
}

FARPROC WINAPI FakeGetProcAddress(HMODULE module, LPCSTR name) {
  struct Export {
    HMODULE module;
    const char* name;
    FARPROC address;
    Fail missingWhen;
  };
  // Each export names the failure that hides it, so a lookup failure can be injected for each
  // function on its own.
  const Export exports[] = {
      {kKernel32, "WTSGetActiveConsoleSessionId", AsFarProc(&FakeGetActiveConsoleSessionId), Fail::Kernel32Lookup},
      {kLibraries.at(L"Userenv.dll"), "CreateEnvironmentBlock", AsFarProc(&FakeCreateEnvironmentBlock),
       Fail::CreateEnvironmentBlockLookup},
      {kLibraries.at(L"Userenv.dll"), "DestroyEnvironmentBlock", AsFarProc(&FakeDestroyEnvironmentBlock),
       Fail::DestroyEnvironmentBlockLookup},
      {kLibraries.at(L"Wtsapi32.dll"), "WTSQueryUserToken", AsFarProc(&FakeQueryUserToken), Fail::QueryUserTokenLookup},
      {kLibraries.at(L"Advapi32.dll"), "CreateProcessAsUserW", AsFarProc(&FakeCreateProcessAsUser),
       Fail::CreateProcessLookup},
      {kLibraries.at(L"Advapi32.dll"), "DuplicateTokenEx", AsFarProc(&FakeDuplicateTokenEx), Fail::DuplicateLookup},
  };
  for (const Export& entry : exports) {
    if (entry.module != module || std::string(entry.name) != name) continue;
    // A hidden export breaks out to the same ERROR_PROC_NOT_FOUND answer as a name the table
    // lacks.
    if (g_system->fail == entry.missingWhen) break;
    return entry.address;
  }
  ::SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

// The console-user launcher must never reach the shell; any call shows up in the journal.
BOOL WINAPI NoShell(SHELLEXECUTEINFOW*) {
  Journal("contract broken: the shell was called");
  return FALSE;
}

// Positional initialization: each pointer lands in the LauncherCalls member at the same place in
// its declaration, so this order must follow that declaration.
constexpr torvane::internal::LauncherCalls kFakeCalls{
    &FakeGetModuleHandle, &FakeLoadLibraryEx,       &FakeFreeLibrary,        &FakeGetProcAddress,
    &NoShell,             &FakeWaitForSingleObject, &FakeGetExitCodeProcess, &FakeCloseHandle};

// The fake system in use for the fixture's lifetime.
class FakeSystemFixture {
 protected:
  // Members are built before this body runs and destroyed after the destructor's body, so g_system
  // points at system_ only while system_ exists.
  FakeSystemFixture() { g_system = &system_; }
  ~FakeSystemFixture() { g_system = nullptr; }

  FakeSystem system_;
  // Held for the whole test, so every launcher call inside it meets the fakes.
  const torvane::internal::ScopedLauncherCalls calls_{kFakeCalls};
};

// ---------------------------------------------------------------------------------------------

const Events kLoaded = {"load Userenv.dll", "load Wtsapi32.dll"};
// Advapi32 is loaded only after the user token has been handed out.
const Events kWithToken = {"load Userenv.dll", "load Wtsapi32.dll", "hand out user token", "load Advapi32.dll"};
// The user token is closed as soon as the primary token exists, before any environment block is
// made.
const Events kWithPrimary = {"load Userenv.dll",  "load Wtsapi32.dll",      "hand out user token",
                             "load Advapi32.dll", "hand out primary token", "close user token"};
// Libraries are freed in the reverse of their load order.
const Events kLibrariesReleased = {"free Advapi32.dll", "free Wtsapi32.dll", "free Userenv.dll"};

// Takes the first list by value so constants can be chained into new expected journals.
Events operator+(Events first, const Events& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

struct Case {
  const char* name;
  Fail fail;
  DWORD error;    // the last error a failure leaves; 0 for a success
  Events events;  // what was handed out and released, in order
};
// Lets gtest print a case by its name instead of its bytes.
void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

class ConsoleUserFakeTest : public FakeSystemFixture, public testing::TestWithParam<Case> {};

TEST_P(ConsoleUserFakeTest, FailsReleasingEverythingInOrder) {
  const Case& c = GetParam();
  // A quoted program path with a space; the same buffer goes to the fake, which checks the pointer
  // it receives.
  WCHAR commandLine[] = L"\"C:\\Program Files\\Tool\\tool.exe\" /run";
  system_.commandLine = commandLine;
  system_.fail = c.fail;
  DWORD exitCode = kUntouched;
  ::SetLastError(ERROR_SUCCESS);
  EXPECT_FALSE(ExecFileAsConsoleUser(commandLine, 1, &exitCode));
  EXPECT_EQ(::GetLastError(), c.error);
  // No failing step may write the exit code.
  EXPECT_EQ(exitCode, kUntouched);
  EXPECT_EQ(system_.events, c.events);
}

// An empty journal for Kernel32Lookup shows the session function is looked up before any library
// loads; the two Userenv lookup cases show both functions are required before Wtsapi32 loads;
// CreationFails shows the block destroyed before the primary token is closed, with no process
// handle closed.
INSTANTIATE_TEST_SUITE_P(
    Steps, ConsoleUserFakeTest,
    testing::Values(
        Case{"Kernel32LacksTheSessionFunction", Fail::Kernel32Lookup, ERROR_PROC_NOT_FOUND, {}},
        Case{"UserenvMissing", Fail::UserenvLoad, ERROR_MOD_NOT_FOUND, {}},
        Case{"CreateEnvironmentBlockMissing", Fail::CreateEnvironmentBlockLookup, ERROR_PROC_NOT_FOUND,
             {"load Userenv.dll", "free Userenv.dll"}},
        Case{"DestroyEnvironmentBlockMissing", Fail::DestroyEnvironmentBlockLookup, ERROR_PROC_NOT_FOUND,
             {"load Userenv.dll", "free Userenv.dll"}},
        Case{"WtsapiMissing", Fail::WtsapiLoad, ERROR_MOD_NOT_FOUND, {"load Userenv.dll", "free Userenv.dll"}},
        Case{"QueryUserTokenMissing", Fail::QueryUserTokenLookup, ERROR_PROC_NOT_FOUND,
             kLoaded + Events{"free Wtsapi32.dll", "free Userenv.dll"}},
        Case{"NobodyAtTheConsole", Fail::NoConsoleSession, ERROR_NO_SUCH_LOGON_SESSION,
             kLoaded + Events{"free Wtsapi32.dll", "free Userenv.dll"}},
        Case{"TokenRefused", Fail::TokenRefused, ERROR_PRIVILEGE_NOT_HELD,
             kLoaded + Events{"free Wtsapi32.dll", "free Userenv.dll"}},
        Case{"AdvapiMissing", Fail::AdvapiLoad, ERROR_MOD_NOT_FOUND,
             kLoaded + Events{"hand out user token", "close user token", "free Wtsapi32.dll", "free Userenv.dll"}},
        Case{"CreateProcessAsUserMissing", Fail::CreateProcessLookup, ERROR_PROC_NOT_FOUND,
             kWithToken + Events{"close user token"} + kLibrariesReleased},
        Case{"DuplicateTokenExMissing", Fail::DuplicateLookup, ERROR_PROC_NOT_FOUND,
             kWithToken + Events{"close user token"} + kLibrariesReleased},
        Case{"DuplicationFails", Fail::Duplication, ERROR_BAD_TOKEN_TYPE,
             kWithToken + Events{"close user token"} + kLibrariesReleased},
        Case{"CreationFails", Fail::Creation, ERROR_FILE_NOT_FOUND,
             kWithPrimary +
                 Events{"hand out environment block", "destroy environment block", "close primary token"} +
                 kLibrariesReleased}),
    [](const testing::TestParamInfo<Case>& param) { return std::string(param.param.name); });

// Run points the fake at the same buffer it passes, so the command-line pointer check holds.
class ConsoleUserFakeSuccessTest : public FakeSystemFixture, public testing::Test {
 protected:
  bool Run(BYTE wait, DWORD* exitCode) {
    system_.commandLine = commandLine_;
    return ExecFileAsConsoleUser(commandLine_, wait, exitCode);
  }
  // A writable array, since the launcher takes LPWSTR; 32 characters hold the 13 of the text plus
  // its terminator.
  WCHAR commandLine_[32] = L"tool.exe /run";
};

// With wait 1 the process and thread are closed only after the wait, and then the block, the
// primary token and the libraries go, in that order.
TEST_F(ConsoleUserFakeSuccessTest, ReleasesInOrderAfterTheProcessEnded) {
  DWORD exitCode = kUntouched;
  ASSERT_TRUE(Run(1, &exitCode));
  EXPECT_EQ(exitCode, kChildExitCode);
  // CREATE_UNICODE_ENVIRONMENT appears because a block was passed; the next test shows it absent
  // without one.
  EXPECT_EQ(system_.creationFlags, static_cast<DWORD>(NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE | CREATE_UNICODE_ENVIRONMENT));
  EXPECT_EQ(system_.environment, kBlock);
  const Events expected = kWithPrimary +
                          Events{"hand out environment block", "hand out process and thread", "wait for process",
                                 "close process", "close thread", "destroy environment block", "close primary token"} +
                          kLibrariesReleased;
  EXPECT_EQ(system_.events, expected);
}

// A failed environment block does not stop the launch: the process gets a null environment, which
// makes it inherit the caller's.
TEST_F(ConsoleUserFakeSuccessTest, WithoutTheUsersEnvironmentTheCallersIsInherited) {
  system_.fail = Fail::EnvironmentBlock;
  DWORD exitCode = kUntouched;
  ASSERT_TRUE(Run(0, &exitCode));
  // With wait 0 no wait is journaled, yet the exit code still comes back as 42 from the fake
  // query.
  EXPECT_EQ(exitCode, kChildExitCode);
  EXPECT_EQ(system_.creationFlags, static_cast<DWORD>(NORMAL_PRIORITY_CLASS | CREATE_NEW_CONSOLE));
  EXPECT_EQ(system_.environment, nullptr);
  const Events expected =
      kWithPrimary + Events{"hand out process and thread", "close process", "close thread", "close primary token"} +
      kLibrariesReleased;
  EXPECT_EQ(system_.events, expected);
}

TEST_F(ConsoleUserFakeSuccessTest, AnUnreadableExitCodeGivesZero) {
  system_.fail = Fail::ExitCodeQuery;
  DWORD exitCode = kUntouched;
  // The call still succeeds when the exit code cannot be read, and reports 0; the last event shows
  // the release ran to its end.
  ASSERT_TRUE(Run(2, &exitCode));
  EXPECT_EQ(exitCode, 0u);
  EXPECT_EQ(system_.events.back(), "free Userenv.dll");
}

// ---------------------------------------------------------------------------------------------
// The shell's record, and a request that the shell serves without a process of its own.

BOOL WINAPI ShellWithoutProcess(SHELLEXECUTEINFOW* info) {
  const SHELLEXECUTEINFOW& i = *info;
  // The record must carry the verb, file, parameters and show state as given, with exactly the
  // mask shown.
  Contract(i.cbSize == sizeof(SHELLEXECUTEINFOW) && i.fMask == 0x540u && std::wstring(i.lpVerb) == L"print" &&
               std::wstring(i.lpFile) == L"C:\\docs\\report.tvdoc" && std::wstring(i.lpParameters) == L"/quiet" &&
               i.nShow == SW_SHOWMINIMIZED,
           "shell record: the request");
  // hProcess stays null because this fake starts nothing, which is how the shell answers without a
  // process.
  Contract(i.hwnd == nullptr && i.lpDirectory == nullptr && i.hInstApp == nullptr && i.lpIDList == nullptr &&
               i.lpClass == nullptr && i.hkeyClass == nullptr && i.dwHotKey == 0 && i.hIcon == nullptr &&
               i.hProcess == nullptr,
           "shell record: all else zero");
  Journal("shell served the request");
  return TRUE;
}

class ShellFakeTest : public FakeSystemFixture, public testing::Test {};

TEST_F(ShellFakeTest, NoProcessMeansNoWaitNoExitCodeAndNothingClosed) {
  // Copies the fixture's table and swaps only the shell entry; this inner ScopedLauncherCalls is
  // made after the fixture's and ends before it.
  torvane::internal::LauncherCalls calls = kFakeCalls;
  calls.shellExecuteEx = &ShellWithoutProcess;
  const torvane::internal::ScopedLauncherCalls shell(calls);
  DWORD exitCode = kUntouched;
  EXPECT_TRUE(ShellExecuteAndWait(L"C:\\docs\\report.tvdoc", L"print", L"/quiet", SW_SHOWMINIMIZED, 1, &exitCode));
  // Without a process there is nothing to wait on or close, so the exit code stays kUntouched and
  // the journal holds only the shell line.
  EXPECT_EQ(exitCode, kUntouched);
  EXPECT_EQ(system_.events, Events{"shell served the request"});
}

}  // namespace
