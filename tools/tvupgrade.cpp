// tvupgrade.exe: the upgrade library's operations for administrators, the demo and the tests.
//
//   tvupgrade download <local-path> <first-url> [<second-url>]
//   tvupgrade verify <descriptor> <file>
//   tvupgrade publish <file> <descriptor>
//   tvupgrade status
//   tvupgrade install <first-url> <second-url>
//   tvupgrade console-run <wait> <command-line>
//   tvupgrade shell-run <file> <verb> <parameters> <wait>
//   tvupgrade os
//   tvupgrade os-name <id>
//   tvupgrade os-id <name>
//   tvupgrade scanner-path
//   tvupgrade trust
//   tvupgrade untrust
//   tvupgrade grant <path> [<account> <mask>]
//   tvupgrade grant-preview <sddl> <account> <mask> file|dir
//   tvupgrade signature <file>
//
// "os" prints what the version detection sees, a line each: name, version record, release,
// product type, width; 1 when the version record cannot be read. "os-name" and "os-id" print
// the name of a decimal OS name id and the id of a name; 1 and "not recognised" when there is
// none.
// "scanner-path" prints the scanner's folder as both readers see it; 1 when either finds none.
// "trust" and "untrust" print "done", "done with stub error <n>" (exit 3) or "failed: <code>
// <text>" (exit 1); the exit code never carries the stub's number.
// "console-run" and "shell-run" print "started: exit code <n>", "started: still running (259)"
// or "failed: <last error> <text>" (exit 1); <wait> is 0-255, and 1 waits for the process.
// "grant" gives Everyone full access, or <account> the hexadecimal <mask> ("0x10000000"), and
// prints "done" and the DACL read back; "grant-preview" prints the DACL that a grant would build
// from the SDDL <sddl>, writing nothing; both print "failed: <last error> <text>" (exit 1).
// One line on stdout says what happened. Exit code: 0 on success; the library's error code on a
// failure that wrote one (a Windows parent sees all of it, a Linux shell under Wine only its low
// byte, so the line repeats it); 1 for a failure without a code; 2 for wrong usage.
#include "checksum/file_consistency.h"
#include "checksum/service_pack_info.h"
#include "base/unique_resource.h"
#include "tools/code_meaning.h"
#include "tools/grant_commands.h"
#include "tools/os_commands.h"
#include "tools/process_commands.h"
#include "tools/publish.h"
#include "tools/signature_command.h"
#include "tools/tool_output.h"
#include "tools/trust_commands.h"
#include "upgrade/descriptor.h"
#include "upgrade/download.h"
#include "upgrade/install.h"
#include "upgrade/installation_event.h"
#include "upgrade/reboot_pending.h"

#include <shellapi.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int kExitSuccess = 0;
constexpr int kExitFailureWithoutCode = 1;
constexpr int kExitUsage = 2;
constexpr DWORD kNoCode = MAXDWORD;
constexpr const WCHAR* kEventName = L"torva";
constexpr const WCHAR* kSection = L"setup64";
constexpr DWORD kPathCapacity = 1024;

constexpr const char* kUsage =
    "usage:\n"
    "  tvupgrade download <local-path> <first-url> [<second-url>]\n"
    "  tvupgrade verify <descriptor> <file>\n"
    "  tvupgrade publish <file> <descriptor>\n"
    "  tvupgrade status\n"
    "  tvupgrade install <first-url> <second-url>\n"
    "  tvupgrade console-run <wait> <command-line>\n"
    "  tvupgrade shell-run <file> <verb> <parameters> <wait>\n"
    "  tvupgrade os\n"
    "  tvupgrade os-name <id>\n"
    "  tvupgrade os-id <name>\n"
    "  tvupgrade scanner-path\n"
    "  tvupgrade trust\n"
    "  tvupgrade untrust\n"
    "  tvupgrade grant <path> [<account> <mask>]\n"
    "  tvupgrade grant-preview <sddl> <account> <mask> file|dir\n"
    "  tvupgrade signature <file>\n";

// The outcome of an operation that writes a code on failure.
int Report(bool succeeded, DWORD code, const std::string& success, const std::string& failure) {
  if (succeeded) {
    Say(success);
    return kExitSuccess;
  }
  if (code == kNoCode) {
    Say(failure + ": failed without an error code");
    return kExitFailureWithoutCode;
  }
  Say(failure + ": error " + std::to_string(code) + " (" + DescribeUpgradeCode(code) + ")");
  return static_cast<int>(code);
}

int Download(const std::vector<std::wstring>& args) {
  if (args.size() != 2 && args.size() != 3) return -1;
  const std::wstring& localPath = args[0];
  DWORD code = kNoCode;
  const bool stored = DownloadTARNSPServicePack(args[1].c_str(), args.size() == 3 ? args[2].c_str() : nullptr,
                                                localPath.c_str(), &code);
  return Report(stored, code, "downloaded " + Utf8(localPath), "download of " + Utf8(localPath));
}

int Verify(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return -1;
  // A relative descriptor name would send the profile functions to the Windows folder.
  WCHAR szDescriptor[kPathCapacity] = {};
  const DWORD cch = ::GetFullPathNameW(args[0].c_str(), kPathCapacity, szDescriptor, nullptr);
  if (cch == 0 || cch >= kPathCapacity) {
    Say("verify: the descriptor path is not usable");
    return kExitFailureWithoutCode;
  }
  ServicePackInfo info{};
  DWORD code = kNoCode;
  if (!GetServicePackName(szDescriptor, kSection, &info, &code)) {
    return Report(false, code, "", "reading descriptor " + Utf8(args[0]));
  }
  const bool consistent = CheckFileConsistency(args[1].c_str(), &info, &code);
  return Report(consistent, code, Utf8(args[1]) + " matches " + Utf8(args[0]),
                "verifying " + Utf8(args[1]) + " against " + Utf8(args[0]));
}

int Publish(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return -1;
  std::string error;
  if (!PublishServicePack(args[0].c_str(), args[1].c_str(), error)) {
    Say("publish: " + error);
    return kExitFailureWithoutCode;
  }
  Say("published " + Utf8(args[0]) + " in " + Utf8(args[1]));
  return kExitSuccess;
}

int Status(const std::vector<std::wstring>& args) {
  if (!args.empty()) return -1;
  Say(std::string("installation in progress: ") + (IsInstallationInProgress(kEventName) ? "yes" : "no"));
  Say(std::string("reboot pending: ") + (IsRebootPending() ? "yes" : "no"));
  return kExitSuccess;
}

int Install(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return -1;
  DWORD code = kNoCode;
  const bool installed = InstallTARNSPEx(args[0].c_str(), args[1].c_str(), &code);
  return Report(installed, code, "installed the service pack", "install");
}

struct Command {
  std::wstring_view name;
  int (*run)(const std::vector<std::wstring>& args);  // -1: wrong arguments
};

constexpr Command kCommands[] = {
    {L"download", &Download}, {L"verify", &Verify}, {L"publish", &Publish},
    {L"status", &Status},     {L"install", &Install},
    {L"console-run", &ConsoleRunCommand}, {L"shell-run", &ShellRunCommand},
    {L"os", &RunOsCommand},   {L"os-name", &RunOsNameCommand}, {L"os-id", &RunOsIdCommand},
    {L"scanner-path", &RunScannerPathCommand}, {L"trust", &RunTrustCommand}, {L"untrust", &RunUntrustCommand},
    {L"grant", &RunGrantCommand}, {L"grant-preview", &RunGrantPreviewCommand},
    {L"signature", &RunSignatureCommand},
};

}  // namespace

int wmain(int, wchar_t**) {
  // The arguments exactly as Windows splits the command line.
  int argc = 0;
  const torvane::unique_hlocal argvBlock(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  LPWSTR* argv = static_cast<LPWSTR*>(argvBlock.get());
  if (argv == nullptr || argc < 2) {
    std::fputs(kUsage, stderr);
    return kExitUsage;
  }
  const std::vector<std::wstring> args(argv + 2, argv + argc);
  for (const Command& command : kCommands) {
    if (command.name != argv[1]) continue;
    const int exitCode = command.run(args);
    if (exitCode == -1) break;
    return exitCode;
  }
  std::fputs(kUsage, stderr);
  return kExitUsage;
}
