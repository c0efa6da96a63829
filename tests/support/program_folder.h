// Folders laid out as on a machine with the product: a program of the build (or this test
// program) beside the stand-ins of the product's libraries, copied from the build's bin folder.
#pragma once

#include "base/win.h"

#include <initializer_list>
#include <string>
#include <string_view>

namespace torvane::test {

// The stand-ins that the product's programs import (the client version and the proxy settings),
// and those with the download library besides.
inline constexpr std::initializer_list<const wchar_t*> kImportedStandins = {L"dastrel.dll", L"tarnmisc.dll"};
inline constexpr std::initializer_list<const wchar_t*> kProductStandins = {L"dastrel.dll", L"tarnmisc.dll",
                                                                           L"kovrasm.dll"};

// Copies the files `names` of the build's bin folder into `folder` (with its trailing backslash)
// under the same names; a copy that fails fails the current test.
void CopyFromBin(const std::wstring& folder, std::initializer_list<const wchar_t*> names);
// Copies the file `source` of the build's bin folder into `folder` as `name`.
void CopyFromBin(const std::wstring& folder, std::wstring_view source, std::wstring_view name);

// Copies this test program into `folder` as `programName` (a program name of its own gives it
// Wine settings of its own), with the stand-ins it imports, and returns the copy's path.
std::wstring CopyTestProgramInto(const std::wstring& folder, std::wstring_view programName);

}  // namespace torvane::test
