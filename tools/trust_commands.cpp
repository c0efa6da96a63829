/*
 * Runs the scanner-folder readers, and the trust and untrust operations for tvupgrade's own
 * process, turning each result into one printed line and an exit code. Trust and untrust share
 * Report, which tells apart three outcomes: reached with code 0, reached with the stub's own code,
 * and not reached.
 */
#include "tools/trust_commands.h"

#include "base/win.h"
#include "system/app_trust.h"
#include "system/scanner_path.h"
#include "tools/tool_output.h"

#include <cstdio>
#include <string>
#include <string_view>

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
// Exit 3 stands for every stub error, so the exit code stays the same whatever number the stub
// returned.
constexpr int kExitDoneWithStubError = 3;
constexpr int kExitWrongArguments = -1;
// Passed as GetScannerAppPathEx's last argument.
constexpr BYTE kUse64BitView = 1;

int Report(bool bTrustReached, DWORD dwErrorCode) {
  if (bTrustReached) {
    if (dwErrorCode == ERROR_SUCCESS) {
      Say("done");
      return kExitDone;
    }
    Say("done with stub error " + std::to_string(dwErrorCode));
    return kExitDoneWithStubError;
  }
  std::string line = "failed: " + std::to_string(dwErrorCode);
  // Code 0 on failure: the stub was never looked for, and the system's text for 0 would say
  // that all went well.
  const std::string text =
      dwErrorCode == ERROR_SUCCESS ? "no scanner folder as a full local path" : SystemText(dwErrorCode);
  // An empty system text leaves the line as "failed: <code>".
  if (!text.empty()) line += " " + text;
  Say(line);
  return kExitFailed;
}

}  // namespace

int RunScannerPathCommand(const std::vector<std::wstring>& args) {
  if (!args.empty()) return kExitWrongArguments;
  WCHAR szDirectory[ScannerAppPathCapacity] = {};
  const bool bRead = GetScannerAppPath(szDirectory);
  Say("scanner path: " + (bRead ? Utf8(szDirectory) : std::string("not found")));
  WCHAR szDirectoryEx[ScannerAppPathExCapacity] = {};
  const bool bReadEx = GetScannerAppPathEx(szDirectoryEx, ScannerAppPathExCapacity, kUse64BitView);
  Say("scanner path (Ex): " + (bReadEx ? Utf8(szDirectoryEx) : std::string("not found")));
  // Both readers run and print even when the first one fails; exit 0 needs both to succeed.
  return bRead && bReadEx ? kExitDone : kExitFailed;
}

int RunTrustCommand(const std::vector<std::wstring>& args) {
  if (!args.empty()) return kExitWrongArguments;
  DWORD dwErrorCode = ERROR_SUCCESS;
  const bool bTrustReached = TrustCurrentProcess(&dwErrorCode);
  return Report(bTrustReached, dwErrorCode);
}

int RunUntrustCommand(const std::vector<std::wstring>& args) {
  if (!args.empty()) return kExitWrongArguments;
  DWORD dwErrorCode = ERROR_SUCCESS;
  const bool bTrustReached = UntrustCurrentProcess(&dwErrorCode);
  return Report(bTrustReached, dwErrorCode);
}
