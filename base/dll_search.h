// The folders where the system looks for the libraries that a program (or a library it loads)
// needs.
#pragma once

#include "base/win.h"

// Takes the current folder out of the library search of this process, so that a library whoever
// started the program planted in the folder it was started from is never loaded. Programs call
// it first thing, before anything loads a library. The system folder takes the current folder's
// place (SetDllDirectoryW). True when the system did it; false (and the search unchanged) where
// the system cannot.
bool RemoveCurrentFolderFromDllSearch();
