// What tests rely on when they run under Wine: telling that they do, Wine's settings for one
// program, the handle slot Wine hands out next, and a file that opens but cannot be read.
#pragma once

#include "base/win.h"

#include <string>

namespace torvane::test {

bool RunningUnderWine();

// Wine's settings for the processes of one program file name, under
// HKCU\Software\Wine\AppDefaults\<program file name>: its Windows version ("Version") and its
// DLL load orders ("DllOverrides"), read when such a process starts. Unlike the prefix-wide
// settings they change no other program, so suites that use names of their own need no lock.
// The key is removed with everything in it when the object ends, also when the test failed.
class WineProgramSettings {
 public:
  explicit WineProgramSettings(std::wstring programFileName);
  WineProgramSettings(const WineProgramSettings&) = delete;
  WineProgramSettings& operator=(const WineProgramSettings&) = delete;
  ~WineProgramSettings();

  // Each fails the current test and answers false when the value cannot be written.
  bool SetVersion(const std::wstring& version) const;
  // An empty load order disables the library.
  bool SetDllOverride(const std::wstring& library, const std::wstring& order) const;

  // Whether the key of `programFileName` exists.
  static bool Exist(const std::wstring& programFileName);

 private:
  std::wstring key_;
};

// The value of a new handle. Wine hands out the lowest free slot, so two probes give the same
// value unless a handle was left open between them (its handle count answers 0).
HANDLE ProbeHandleSlot();

// Under Wine on Linux, the Linux file /proc/self/mem seen through drive Z: exists, opens,
// reports a length of 0, and its first read fails (address 0 is never mapped): an existing file
// whose read fails, which a lock cannot provoke under Wine.
inline constexpr const wchar_t* kUnreadableFile = L"Z:\\proc\\self\\mem";
// True when kUnreadableFile behaves so here.
bool UnreadableFileAvailable();

}  // namespace torvane::test
