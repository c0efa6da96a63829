// Application trust and the scanner's folder as tvupgrade commands:
//
//   tvupgrade scanner-path
//       GetScannerAppPath, then GetScannerAppPathEx(buffer, 261, 1); a line each:
//         scanner path: C:\Scanner            or  scanner path: not found
//         scanner path (Ex): C:\Scanner\      or  scanner path (Ex): not found
//       0 when both read, 1 otherwise.
//   tvupgrade trust
//   tvupgrade untrust
//       TrustCurrentProcess / UntrustCurrentProcess for tvupgrade's own process; one line:
//         done                        true with code 0 (also when the feature is absent)   exit 0
//         done with stub error 5      true with another code (the stub's own number)       exit 3
//         failed: 126 <system text>   false; the number is the error code                  exit 1
//       A false result with code 0 (no usable scanner folder) says so instead of a system text.
//       The exit code never carries the stub's number, which may be anything.
#pragma once

#include <string>
#include <vector>

// Each returns -1 for arguments that do not fit the command (the caller prints the usage).
int RunScannerPathCommand(const std::vector<std::wstring>& args);
int RunTrustCommand(const std::vector<std::wstring>& args);
int RunUntrustCommand(const std::vector<std::wstring>& args);
