// Running a host program (tvupgrade.exe) as a real process, as an administrator's console or a
// script would, and keeping what it printed.
#pragma once

#include "base/win.h"

#include <string>
#include <vector>

namespace torvane::test {

struct ToolRun {
  DWORD exitCode = MAXDWORD;  // as a Windows parent sees it: all 32 bits
  std::string out;            // standard output as printed, line ends turned into "\n"
  std::string err;            // standard error, likewise
};

// Runs `program` with `args` (each quoted on the command line) from the current folder
// `currentFolder`; its standard output and error go to files in `scratchFolder`, which must
// exist. A start failure or a run longer than two minutes fails the current test.
ToolRun RunTool(const std::wstring& program, const std::vector<std::wstring>& args, const std::wstring& scratchFolder,
                const wchar_t* currentFolder = L"C:\\");

// UTF-8 form of UTF-16 text, as the tools print paths and URLs.
std::string Utf8(const std::wstring& text);

}  // namespace torvane::test
