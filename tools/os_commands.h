// The operating-system commands of tvupgrade.exe: what the version detection sees on this
// machine, and the two look-ups between OS name ids and display names.
#pragma once

#include <string>
#include <vector>

// "tvupgrade os": the OS name, version record, release, product type, server, 64-bit and PAE,
// one line each. 0; 1 when the version record cannot be read.
int RunOsCommand(const std::vector<std::wstring>& args);

// "tvupgrade os-name <id>": the display name of a decimal OS name id. 0 and the name; 1 and
// "not recognised".
int RunOsNameCommand(const std::vector<std::wstring>& args);

// "tvupgrade os-id <name>": the OS name id of a display name, compared whole and
// case-sensitively. 0 and the decimal id; 1 and "not recognised".
int RunOsIdCommand(const std::vector<std::wstring>& args);

// Each returns -1 for wrong arguments (an id that is not a decimal number included).
