// The command line with which the launcher runs the agent's set-up program beside it.
#pragma once

#include "base/win.h"

#include <cstddef>

namespace torvane {

inline constexpr std::size_t SetupPathCapacity = MAX_PATH;

enum class SetupCommandStep { None, Format, Append };

struct SetupCommandResult {
  SetupCommandStep failedStep;  // None on success
  HRESULT hr;                   // the failing bounded operation's result
};

// `pszPath` (SetupPathCapacity units) holds the module folder with its trailing backslash; on
// success it holds the complete command line:
//   <folder>nemsup64.exe /silent "<folder>nemrik.ini"
// When the folder contains a space the program path is quoted too, so Windows cannot take a
// prefix of it for the program:  "<folder>nemsup64.exe" /silent "<folder>nemrik.ini"
// Fails when the formatted command (Format) or the whole line (Append) does not fit.
SetupCommandResult BuildSetupCommandLine(LPWSTR pszPath);

}  // namespace torvane
