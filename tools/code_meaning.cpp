/*
 * Turns an upgrade library error code into a short English sentence for the command-line tool.
 * DescribeUpgradeCode scans a constant table of code and text pairs from the start and returns the
 * first matching entry's text, or "unknown code" for any code not in the table. The returned
 * pointers are string literals, so they stay valid for the whole program and must not be freed.
 */
#include "tools/code_meaning.h"

#include "checksum/checksum_errors.h"
#include "upgrade/upgrade_errors.h"

namespace {

// One table entry: a code from the error headers and the static text shown for it.
struct CodeMeaning {
  DWORD code;
  const char* meaning;
};

// Lookup is a linear scan, so if two constants ever had the same value only the first entry's text
// would appear. The download and install module path codes share one text by design of the table.
constexpr CodeMeaning kMeanings[] = {
    {DownloadErrorInvalidParameters, "a URL or the local path is absent or longer than 511 characters"},
    {DownloadErrorModulePath, "the module folder is not available"},
    {DownloadErrorDiskSpace, "less than 50 MiB free on the module folder's volume"},
    {DownloadErrorLibraryLoad, "the download library kovrasm.dll did not load"},
    {DownloadErrorLibraryExport, "the download library lacks DownloadFileEx or ZTAC3DownloadFileEx"},
    {InstallErrorInvalidParameters, "a URL is absent, too long, or cannot take the descriptor's name"},
    {InstallErrorModulePath, "the module folder is not available"},
    {InstallErrorStart, "the service pack's set-up program could not be started"},
    {InstallErrorInProgress, "another installation is in progress"},
    {InstallErrorRebootPending, "a reboot is pending since the last installation or uninstallation"},
    {InstallErrorEvent, "the installation event could not be created"},
    {PublisherErrorPolicyUnusable, "the publisher policy cannot be used"},
    {PublisherErrorNotPinned, "the service pack is not signed by a pinned publisher"},
    {DownloadErrorServicePackInvalidParameters, "the first URL or the local path is absent"},
    {DownloadErrorNoUrlDelivered, "no URL delivered the file"},
    {UpgradeErrorDescriptorInvalidParameters, "the descriptor path, section or record is absent or too long"},
    {UpgradeErrorDescriptorKeyMissing, "a descriptor key is missing, unreadable or names no plain file"},
    {ConsistencyErrorInvalidParameters, "the file path or the descriptor record is absent"},
    {ConsistencyErrorOpen, "the file does not open"},
    {ConsistencyErrorLength, "the file's length differs from the descriptor's"},
    {ConsistencyErrorCrcFailed, "the file's CRC-32 could not be computed"},
    {ConsistencyErrorCrcMismatch, "the file's CRC-32 differs from the descriptor's"},
    {ConsistencyErrorMd5Failed, "the file's MD5 could not be computed"},
    {ConsistencyErrorMd5Mismatch, "the file's MD5 differs from the descriptor's"},
};

}  // namespace

const char* DescribeUpgradeCode(DWORD dwCode) {
  for (const CodeMeaning& entry : kMeanings) {
    if (entry.code == dwCode) return entry.meaning;
  }
  // Covers every code missing from the table, including success values and codes from other
  // libraries.
  return "unknown code";
}
