// Error codes that the service-pack upgrade operations write through `pdwErrorCode`, and the
// fixed names of the files, sections and keys they use.
#pragma once

#include "base/win.h"

// INET_DownloadFile2: the URL or the local path is absent or longer than 511 characters.
inline constexpr DWORD DownloadErrorInvalidParameters = 520;
// INET_DownloadFile2: the module folder is not available.
inline constexpr DWORD DownloadErrorModulePath = 521;
// INET_DownloadFile2: less than 50 MiB free on the module folder's volume, or the query failed.
inline constexpr DWORD DownloadErrorDiskSpace = 522;
// INET_DownloadFile2: the download library did not load.
inline constexpr DWORD DownloadErrorLibraryLoad = 523;
// INET_DownloadFile2: the download library lacks one of its two functions.
inline constexpr DWORD DownloadErrorLibraryExport = 524;
// DownloadTARNSPServicePack: the first URL or the local path is absent.
inline constexpr DWORD DownloadErrorServicePackInvalidParameters = 580;
// DownloadTARNSPServicePack: no URL delivered the file.
inline constexpr DWORD DownloadErrorNoUrlDelivered = 581;

// InstallTARNSPEx: a URL is absent, longer than 511 characters, or cannot take "torva.ini".
inline constexpr DWORD InstallErrorInvalidParameters = 570;
// InstallTARNSPEx: the module folder is not available.
inline constexpr DWORD InstallErrorModulePath = 572;
// InstallTARNSPEx: the service pack's set-up program could not be started (or its command line
// does not fit).
inline constexpr DWORD InstallErrorStart = 573;
// InstallTARNSPEx: another installation holds the installation event.
inline constexpr DWORD InstallErrorInProgress = 574;
// InstallTARNSPEx: the machine has not rebooted since the last installation or uninstallation.
inline constexpr DWORD InstallErrorRebootPending = 575;
// InstallTARNSPEx: the installation event could not be created.
inline constexpr DWORD InstallErrorEvent = 576;
// ReadPublisherPolicy: the publisher policy is present but cannot be used (wrong type, no entry,
// a malformed entry, unterminated, larger than 64 KiB, or unreadable).
inline constexpr DWORD PublisherErrorPolicyUnusable = 577;
// CheckPublisherSignature: the service pack carries no valid signature of a pinned publisher.
inline constexpr DWORD PublisherErrorNotPinned = 608;

// GetServicePackName: the descriptor path, the section or the record is absent, or the path or
// the section is longer than 511 characters.
inline constexpr DWORD UpgradeErrorDescriptorInvalidParameters = 590;
// GetServicePackName: a key of the descriptor returned no text, or "file" is not a plain name
// (or holds '#', '?' or '%').
inline constexpr DWORD UpgradeErrorDescriptorKeyMissing = 591;

// Keys of a service-pack section of the descriptor.
inline constexpr const WCHAR* DescriptorKeyFile = L"file";
inline constexpr const WCHAR* DescriptorKeyFileLength = L"filelength";
inline constexpr const WCHAR* DescriptorKeyCrc32 = L"checksum1";
inline constexpr const WCHAR* DescriptorKeyMd5 = L"checksum2";

// The build-number file in the module folder.
inline constexpr const WCHAR* BuildNumberFileName = L"tarnbldn.ini";
