// Error codes that the service-pack upgrade operations write through `pdwErrorCode`, and the
// fixed names of the files, sections and keys they use.
#pragma once

#include "launcher/win.h"

// GetServicePackName: the descriptor path, the section or the record is absent.
inline constexpr DWORD UpgradeErrorDescriptorInvalidParameters = 590;
// GetServicePackName: a key of the descriptor returned no text, or "file" is not a plain name.
inline constexpr DWORD UpgradeErrorDescriptorKeyMissing = 591;

// Keys of a service-pack section of the descriptor.
inline constexpr const WCHAR* DescriptorKeyFile = L"file";
inline constexpr const WCHAR* DescriptorKeyFileLength = L"filelength";
inline constexpr const WCHAR* DescriptorKeyCrc32 = L"checksum1";
inline constexpr const WCHAR* DescriptorKeyMd5 = L"checksum2";

// The build-number file in the module folder.
inline constexpr const WCHAR* BuildNumberFileName = L"tarnbldn.ini";
