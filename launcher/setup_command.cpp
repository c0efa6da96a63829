/*
 * Builds the set-up command line in place: the tail is formatted while the buffer still holds only
 * the folder, then the folder gets an opening quote if needed and the tail is appended.
 */
#include "launcher/setup_command.h"

#include "base/bounded_string.h"

#include <cwchar>

namespace torvane {

SetupCommandResult BuildSetupCommandLine(LPWSTR pszPath) {
  const bool quoteProgram = wcschr(pszPath, L' ') != nullptr;

  WCHAR szCommand[SetupPathCapacity];
  HRESULT hr = StringCchPrintfW(szCommand, SetupPathCapacity,
                                quoteProgram ? L"nemsup64.exe\" /silent \"%s%s\"" : L"nemsup64.exe /silent \"%s%s\"",
                                pszPath, L"nemrik.ini");
  if (FAILED(hr)) return {SetupCommandStep::Format, hr};

  if (quoteProgram) {
    // Quoting goes through a copy because the folder cannot be both the source and the destination
    // of one format call.
    WCHAR szQuotedFolder[SetupPathCapacity];
    hr = StringCchPrintfW(szQuotedFolder, SetupPathCapacity, L"\"%s", pszPath);
    if (SUCCEEDED(hr)) hr = StringCchCopyW(pszPath, SetupPathCapacity, szQuotedFolder);
    if (FAILED(hr)) return {SetupCommandStep::Append, hr};
  }

  hr = StringCchCatW(pszPath, SetupPathCapacity, szCommand);
  if (FAILED(hr)) return {SetupCommandStep::Append, hr};
  return {SetupCommandStep::None, S_OK};
}

}  // namespace torvane
