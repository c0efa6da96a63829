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
//   tvupgrade log [--file <path>] [--tail <n>] [--thread <hex>] [--op <name>] [--since <hh:mm:ss>] [--follow]
//   tvupgrade help            (also --help, -h, /?)
//   tvupgrade --version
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
// "log" prints the trace log's lines in UTF-8 (tools/log_command.h). "help" prints the usage and
// a line on each command on stdout; "--version" the version of the program's own resource.
// The failure line of "download" and "install" ends with where to look: the log, or that logging
// is off.
// One line on stdout says what happened. Exit code: 0 on success; the library's error code on a
// failure that wrote one (a Windows parent sees all of it, a Linux shell under Wine only its low
// byte, so the line repeats it); 1 for a failure without a code; 2 for wrong usage.
#include "checksum/file_consistency.h"
#include "checksum/service_pack_info.h"
#include "base/dll_search.h"
#include "base/unique_resource.h"
#include "tools/code_meaning.h"
#include "tools/command_table.h"
#include "tools/grant_commands.h"
#include "tools/log_command.h"
#include "tools/os_commands.h"
#include "tools/process_commands.h"
#include "tools/publish.h"
#include "tools/signature_command.h"
#include "tools/tool_output.h"
#include "tools/trust_commands.h"
#include "tools/version_command.h"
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

// The folder whose existence turns the trace log on (the writer never creates it).
constexpr const WCHAR* kLogFolder = L"c:\\logs";

// Where an administrator finds the cause of a failure: the trace log, when logging is on.
std::string WhereToLook() {
  const DWORD attributes = ::GetFileAttributesW(kLogFolder);
  // The writer logs only into a plain folder: a link in its place leaves logging off.
  const bool loggingOn = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
                         (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
  return loggingOn ? "; see tvupgrade log --tail 30" : "; logging is off (no folder c:\\logs)";
}

enum class LogHint { kNone, kWhereToLook };

// The outcome of an operation that writes a code on failure.
int Report(bool succeeded, DWORD code, const std::string& success, const std::string& failure,
           LogHint hint = LogHint::kNone) {
  if (succeeded) {
    Say(success);
    return kExitSuccess;
  }
  const std::string tail = hint == LogHint::kWhereToLook ? WhereToLook() : std::string();
  if (code == kNoCode) {
    Say(failure + ": failed without an error code" + tail);
    return kExitFailureWithoutCode;
  }
  Say(failure + ": error " + std::to_string(code) + " (" + DescribeUpgradeCode(code) + ")" + tail);
  return static_cast<int>(code);
}

int Download(const std::vector<std::wstring>& args) {
  if (args.size() != 2 && args.size() != 3) return kWrongArguments;
  const std::wstring& localPath = args[0];
  DWORD code = kNoCode;
  const bool stored = DownloadTARNSPServicePack(args[1].c_str(), args.size() == 3 ? args[2].c_str() : nullptr,
                                                localPath.c_str(), &code);
  return Report(stored, code, "downloaded " + Utf8(localPath), "download of " + Utf8(localPath),
                LogHint::kWhereToLook);
}

int Verify(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return kWrongArguments;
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
  if (args.size() != 2) return kWrongArguments;
  std::string error;
  if (!PublishServicePack(args[0].c_str(), args[1].c_str(), error)) {
    Say("publish: " + error);
    return kExitFailureWithoutCode;
  }
  Say("published " + Utf8(args[0]) + " in " + Utf8(args[1]));
  return kExitSuccess;
}

int Status(const std::vector<std::wstring>& args) {
  if (!args.empty()) return kWrongArguments;
  Say(std::string("installation in progress: ") + (IsInstallationInProgress(kEventName) ? "yes" : "no"));
  Say(std::string("reboot pending: ") + (IsRebootPending() ? "yes" : "no"));
  return kExitSuccess;
}

int Install(const std::vector<std::wstring>& args) {
  if (args.size() != 2) return kWrongArguments;
  DWORD code = kNoCode;
  const bool installed = InstallTARNSPEx(args[0].c_str(), args[1].c_str(), &code);
  return Report(installed, code, "installed the service pack", "install", LogHint::kWhereToLook);
}

int Help(const std::vector<std::wstring>& args);

// Every command: dispatch, usage and help.
constexpr ToolCommand kCommands[] = {
    {L"download", "<local-path> <first-url> [<second-url>]",
     "fetch a file from the first URL, else the second, into <local-path>", &Download},
    {L"verify", "<descriptor> <file>", "check a file's length, CRC-32 and MD5 against the descriptor", &Verify},
    {L"publish", "<file> <descriptor>", "write the descriptor's section for a service-pack file", &Publish},
    {L"status", "", "show whether an installation runs and whether a reboot is pending", &Status},
    {L"install", "<first-url> <second-url>", "download, verify and run the service pack of a build server",
     &Install},
    {L"console-run", "<wait> <command-line>", "run a command line as the console user (<wait> 1: wait for it)",
     &ConsoleRunCommand},
    {L"shell-run", "<file> <verb> <parameters> <wait>", "run a file through the shell (<wait> 1: wait for it)",
     &ShellRunCommand},
    {L"os", "", "show the Windows version, name, release, product type and width", &RunOsCommand},
    {L"os-name", "<id>", "show the Windows name of a decimal OS name id", &RunOsNameCommand},
    {L"os-id", "<name>", "show the decimal OS name id of a Windows name", &RunOsIdCommand},
    {L"scanner-path", "", "show the scanner's folder as both readers see it", &RunScannerPathCommand},
    {L"trust", "", "trust this process through the protection feature", &RunTrustCommand},
    {L"untrust", "", "end the trust of this process", &RunUntrustCommand},
    {L"grant", "<path> [<account> <mask>]", "give Everyone full access to a path, or an account the rights of a mask",
     &RunGrantCommand},
    {L"grant-preview", "<sddl> <account> <mask> file|dir", "show the DACL a grant would build, writing nothing",
     &RunGrantPreviewCommand},
    {L"signature", "<file>", "check a file's Authenticode signature against the pinned publishers",
     &RunSignatureCommand},
    {L"log", "[--file <path>] [--tail <n>] [--thread <hex>] [--op <name>] [--since <hh:mm:ss>] [--follow]",
     "print the trace log's lines in UTF-8, selected by the options; --follow waits for more",
     &RunLogCommand},
    {L"help", "", "show this help (also --help, -h, /?)", &Help},
    {L"--version", "", "show the tool's version", &RunVersionCommand},
};

// The other spellings of "help" that administrators type.
constexpr std::wstring_view kHelpSpellings[] = {L"--help", L"-h", L"/?"};

int Help(const std::vector<std::wstring>& args) {
  if (!args.empty()) return kWrongArguments;
  std::fputs(HelpText(kCommands).c_str(), stdout);
  std::fflush(stdout);
  return kExitSuccess;
}

}  // namespace

int wmain(int, wchar_t**) {
  RemoveCurrentFolderFromDllSearch();
  // The arguments exactly as Windows splits the command line.
  int argc = 0;
  const torvane::unique_hlocal argvBlock(::CommandLineToArgvW(::GetCommandLineW(), &argc));
  LPWSTR* argv = static_cast<LPWSTR*>(argvBlock.get());
  if (argv == nullptr || argc < 2) {
    std::fputs(UsageText(kCommands).c_str(), stderr);
    return kExitUsage;
  }
  const std::vector<std::wstring> args(argv + 2, argv + argc);
  std::wstring_view name = argv[1];
  for (std::wstring_view spelling : kHelpSpellings) {
    if (name == spelling) name = L"help";
  }
  for (const ToolCommand& command : kCommands) {
    if (command.name != name) continue;
    const int exitCode = command.run(args);
    if (exitCode == kWrongArguments) break;
    return exitCode;
  }
  std::fputs(UsageText(kCommands).c_str(), stderr);
  return kExitUsage;
}
