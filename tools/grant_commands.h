// File access rights as tvupgrade commands:
//
//   tvupgrade grant <path>
//       GrantEveryoneFullAccess(path).
//   tvupgrade grant <path> <account> <mask>
//       GrantFileAccess(path, account, mask); the mask in hexadecimal with "0x" ("0x10000000").
//     Success (true, 1), exit 0:
//         done
//         dacl: D:(A;;FA;;;SY)...     the DACL read back, as SDDL
//     Failure (false, 0), exit 1:
//         failed: 1332 <system text>  the last error the operation left
//
//   tvupgrade grant-preview <sddl> <account> <mask> file|dir
//       The DACL rebuild of GrantFileAccess on the security descriptor given as SDDL, for a file
//       or a directory; nothing is written anywhere. Exit 0 with one line:
//         dacl: D:PARAI(A;;FA;;;BA)... the rebuilt DACL with its control flags, as SDDL
//         dacl: unchanged              the descriptor has no DACL or a null one
//       Exit 1 with "failed: <last error> <system text>" when the SDDL, the account or the
//       rebuild fails.
#pragma once

#include <string>
#include <vector>

// Each returns -1 for arguments that do not fit the command (the caller prints the usage).
int RunGrantCommand(const std::vector<std::wstring>& args);
int RunGrantPreviewCommand(const std::vector<std::wstring>& args);
