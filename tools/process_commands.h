// The process launchers as tvupgrade commands:
//
//   tvupgrade console-run <wait> <command-line>
//       ExecFileAsConsoleUser(<command-line>, <wait>): runs the command line as the user at the
//       physical console.
//   tvupgrade shell-run <file> <verb> <parameters> <wait>
//       ShellExecuteAndWait(<file>, <verb>, <parameters>, SW_SHOWNORMAL, <wait>): hands the file
//       to the shell; an empty verb is the type's default action.
//
// <wait> is a decimal number from 0 to 255 handed over as the byte; 1 waits for the process to
// end. One line on stdout:
//   started: exit code 42
//   started: still running (259)
//   started: no process to wait for        (shell-run: the shell started none of its own)
//   failed: 126 <the system's text for the last error the operation left>
#pragma once

#include <string>
#include <vector>

// Exit codes: 0 when the operation returned true, 1 when it returned false, -1 for arguments
// that do not fit the command (the caller prints the usage).
int ConsoleRunCommand(const std::vector<std::wstring>& args);
int ShellRunCommand(const std::vector<std::wstring>& args);
