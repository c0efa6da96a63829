/*
 * Builds the tool's usage and help texts from a span of commands; the help text starts with the
 * full usage text and then lists each name padded to a fixed column before its description.
 */
#include "tools/command_table.h"

#include "tools/tool_output.h"

#include <algorithm>

namespace {

constexpr std::size_t kNameColumn = 16;

}  // namespace

std::string UsageText(std::span<const ToolCommand> commands) {
  std::string text = "usage:\n";
  for (const ToolCommand& command : commands) {
    text += "  tvupgrade " + Utf8(command.name);
    // An empty arguments string adds no trailing space after the name.
    if (command.arguments[0] != '\0') {
      text += ' ';
      text += command.arguments;
    }
    text += '\n';
  }
  return text;
}

std::string HelpText(std::span<const ToolCommand> commands) {
  std::string text = UsageText(commands) + "\ncommands:\n";
  for (const ToolCommand& command : commands) {
    std::string name = Utf8(command.name);
    // A name as long as the column still gets a space before its description.
    name.resize(std::max(name.size() + 1, kNameColumn), ' ');
    text += "  " + name + command.description + '\n';
  }
  return text;
}
