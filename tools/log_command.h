// `tvupgrade log`: the trace log's lines in UTF-8 on stdout, selected by the options.
//
//   tvupgrade log [--file <path>] [--tail <n>] [--thread <hex>] [--op <name>] [--since <hh:mm:ss>]
//                 [--follow]
//
// Reads "c:\logs\torvane.log" (or --file) without a lock and with full sharing. --thread, --op
// and --since select lines by their header; --tail keeps the last n of the selected lines;
// --follow then waits for new lines and prints them as they come, until the process is ended.
// A line not yet ended by CR LF is held back until it is whole. Exit code: 0; 1 with one line
// when the log cannot be read; kWrongArguments for wrong options.
#pragma once

#include <string>
#include <vector>

int RunLogCommand(const std::vector<std::wstring>& args);
