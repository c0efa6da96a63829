#include "tests/download/small_volume.h"

#include "base/unique_resource.h"
#include "tests/support/child_process.h"
#include "tests/support/loopback_servers.h"
#include "tests/support/narrow_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>

namespace torvane::test {
namespace {

constexpr DWORD kPollMs = 20;
constexpr DWORD kScriptLimitMs = 30000;
constexpr const char* kDriveLink = "s:";

// A shell word in single quotes.
std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

std::string SmallVolume::RunScript(const std::string& script) const {
  static std::atomic<unsigned> counter{0};
  const std::wstring name = L"script" + std::to_wstring(counter++);
  const std::wstring result = scratch_ / (name + L".result");
  const std::string resultUnix = Utf8(UnixPath(result));
  // The script writes its answer to "$result.tmp"; renamed at the end, so the test never reads
  // half of it.
  scratch_.WriteFile(name + L".sh", "exec >/dev/null 2>&1\nresult=" + ShellQuoted(resultUnix) + "\n" + script +
                                        "mv \"$result.tmp\" \"$result\"\n");
  const std::wstring commandLine = L"Z:\\bin\\sh " + Quote(UnixPath(scratch_ / (name + L".sh")));
  // A Unix program: CreateProcess hands back no handle to wait for, hence the result file.
  unique_process_information process;
  const DWORD startError = StartProcess(commandLine, {}, *process.put());
  if (startError != 0) {
    ADD_FAILURE() << "cannot start /bin/sh: error " << startError;
    return {};
  }
  for (DWORD waited = 0; waited < kScriptLimitMs; waited += kPollMs) {
    const std::string text = ReadFileBytes(result);
    if (!text.empty()) return text.substr(0, text.find('\n'));
    ::Sleep(kPollMs);
  }
  ADD_FAILURE() << "the shell script did not finish:\n" << script;
  return {};
}

SmallVolume::SmallVolume(unsigned mib) {
  // Wine names drive C: by its link in the prefix's folder of drive links: ".../dosdevices/c:/".
  const std::string driveC = Utf8(UnixPath(L"C:\\"));
  const std::size_t link = driveC.rfind("/c:/");
  if (link == std::string::npos) {
    ADD_FAILURE() << "drive C: is not a link in a dosdevices folder: " << driveC;
    return;
  }
  dosDevices_ = driveC.substr(0, link);
  const std::string drive = ShellQuoted(dosDevices_ + "/" + kDriveLink);
  const std::string scratch = ShellQuoted(Utf8(UnixPath(scratch_.path())));

  const std::string answer = RunScript(
      "dir=$(mktemp -d /tmp/torvane-small.XXXXXX)\n"
      "if [ -n \"$dir\" ] && mount -t tmpfs -o size=" + std::to_string(mib) + "m torvane-small \"$dir\"; then\n"
      "  ln -sfn \"$dir\" " + drive + " && echo \"tmpfs $dir\" >\"$result.tmp\"\n"
      "else\n"
      "  [ -n \"$dir\" ] && rmdir \"$dir\"\n"
      "  ln -sfn /proc " + drive + " && echo \"proc $(realpath " + scratch + ")\" >\"$result.tmp\"\n"
      "fi\n");
  if (answer.starts_with("tmpfs /")) {
    mountPoint_ = answer.substr(6);
    folder_ = L"S:\\";
  } else if (answer.starts_with("proc /")) {
    // The folder's Unix path (ASCII: a folder of the build's prefix), reached from the root.
    std::wstring path = L"S:\\self\\root";
    for (char c : answer.substr(5)) path += c == '/' ? L'\\' : static_cast<wchar_t>(static_cast<unsigned char>(c));
    folder_ = path + L"\\";
    std::fprintf(stderr, "note: mounting a tmpfs was refused; drive S: is /proc (no free space)\n");
  } else {
    ADD_FAILURE() << "drive S: could not be set up: " << answer;
  }
}

SmallVolume::~SmallVolume() {
  if (dosDevices_.empty()) return;
  std::string script = "rm -f " + ShellQuoted(dosDevices_ + "/" + kDriveLink) + "\n";
  if (!mountPoint_.empty()) {
    const std::string mountPoint = ShellQuoted(mountPoint_);
    script += "umount " + mountPoint + " || umount -l " + mountPoint + "\nrmdir " + mountPoint + "\n";
  }
  RunScript(script + "echo done >\"$result.tmp\"\n");
}

}  // namespace torvane::test
