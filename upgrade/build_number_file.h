// The build-number file "tarnbldn.ini" in the module folder: an INI file of signed decimal
// values under sections and keys that the caller chooses.
#pragma once

#include "base/win.h"

// Stores `dwValue` as signed decimal text ("%d": 4294967295 is written as -1) under
// `pszSection` and `pszKey` of the build-number file, creating the file when needed. Does
// nothing when the section or key is null or the module folder is not available; a failed
// write is not reported.
void WriteBuildNumberFile(LPCWSTR pszSection, LPCWSTR pszKey, DWORD dwValue);

// Deletes the build-number file when it exists. Does nothing otherwise; a failed delete is not
// reported.
void DeleteBuildNumberFile();
