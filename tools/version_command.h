// `tvupgrade --version`: the program's version as its own version resource states it.
#pragma once

#include <string>
#include <vector>

// Prints "tvupgrade <FileVersion>" read at run time from the resource of the running program's
// file; 0. Prints "version: ..." and returns 1 when the resource cannot be read.
int RunVersionCommand(const std::vector<std::wstring>& args);
