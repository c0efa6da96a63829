// tvupgrade's commands as one table: the name typed, its arguments, a one-line description and
// the handler. The table drives the dispatch, the usage text and the help at once, so a new
// command is one row.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

// What a handler returns when its arguments do not fit: the usage is printed and the exit code is 2.
inline constexpr int kWrongArguments = -1;

struct ToolCommand {
  std::wstring_view name;
  const char* arguments;    // as the usage shows them, empty for none
  const char* description;  // one line
  int (*run)(const std::vector<std::wstring>& args);
};

// "usage:" and one line per command: "  tvupgrade <name> <arguments>".
std::string UsageText(std::span<const ToolCommand> commands);

// The usage, then "commands:" and each command's name and description, one line each.
std::string HelpText(std::span<const ToolCommand> commands);
