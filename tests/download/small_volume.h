// Drive S: of the Wine prefix mapped to a small real file system, for free-space tests.
//
// Where the test may mount (root with the right to mount, as on the build machines), S: is a
// tmpfs of a few MiB, mounted for the owner's lifetime; its free space is exact and nobody else
// writes to it. Where mounting is refused, S: is /proc, a file system with no free space at all,
// whose entry /proc/self/root leads back to the whole tree, so a folder of drive C: can be
// reached through S: as well.
//
// The mount and the drive link are made by a Unix shell script that the test starts (Wine runs a
// Unix program detached, so the script reports through a file that the test waits for).
#pragma once

#include "base/win.h"
#include "tests/support/temp_folder.h"

#include <string>

namespace torvane::test {

class SmallVolume {
 public:
  // A tmpfs of `mib` MiB, or /proc when mounting is refused. Fails the current test when
  // neither can be set up.
  explicit SmallVolume(unsigned mib);
  SmallVolume(const SmallVolume&) = delete;
  SmallVolume& operator=(const SmallVolume&) = delete;
  // Removes the drive and unmounts the tmpfs.
  ~SmallVolume();

  bool ready() const { return !folder_.empty(); }
  // True for the tmpfs, false for /proc.
  bool sized() const { return !mountPoint_.empty(); }
  // "S:\" (ANSI), the root to ask about.
  static const char* Root() { return "S:\\"; }
  // A folder on the volume where a test may put files, with a trailing backslash.
  const std::wstring& folder() const { return folder_; }

 private:
  // Runs `script` with /bin/sh and returns the line it wrote to its result file ("" on time-out).
  std::string RunScript(const std::string& script) const;

  TempFolder scratch_;      // the scripts, their results, and the folder reached through /proc
  std::string dosDevices_;  // Unix path of the prefix's drive links
  std::string mountPoint_;  // Unix path of the tmpfs; empty for /proc
  std::wstring folder_;
};

}  // namespace torvane::test
