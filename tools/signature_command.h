// The service pack's publisher check as a tvupgrade command, for administrators who pin a
// publisher (they copy the thumbprint for the policy from its output):
//
//   tvupgrade signature <file>
//       The check that the installation makes before it runs a service pack: WinVerifyTrust on
//       the open file, the first signer's chain, and the machine's publisher policy. Prints:
//         signature: valid | signature: invalid 80096010 | signature: none
//         certificate: <SHA-256 of its DER bytes, 64 hexadecimal digits> <subject common name>
//                                         one line per certificate of the chain, signer first
//         pinned: yes | pinned: no | pinned: no policy
//       A policy that cannot be used adds "policy: error 577 (...)" before "pinned: no".
//       Exit 0 when the file may run under the machine's policy (valid and pinned, or no
//       policy), 1 when it may not, or with "failed: <last error> <system text>" when the file
//       does not open.
#pragma once

#include <string>
#include <vector>

// Returns -1 for arguments that do not fit the command (the caller prints the usage).
int RunSignatureCommand(const std::vector<std::wstring>& args);
