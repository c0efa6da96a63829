// Publishing a service-pack file: the descriptor section that the library's descriptor reader
// and consistency check accept for it.
#pragma once

#include "base/win.h"

#include <string>

// Writes section "setup64" of the descriptor `pszDescriptorPath` (created when missing; other
// sections are kept) for the file `pszFilePath`: "file" (its name without folder),
// "filelength" and "checksum1" (CRC-32) as eight hexadecimal digits, "checksum2" (MD5) as 32.
// On false, `error` says what failed; the descriptor may then lack some keys.
bool PublishServicePack(LPCWSTR pszFilePath, LPCWSTR pszDescriptorPath, std::string& error);
