// Creating a folder together with every missing folder above it.
#pragma once

#include "base/win.h"

#include <cstddef>

// Units of the working buffers, terminator included: a path, with the trailing backslash that
// CreateDirectoryTree adds when it has none, must fit in them.
inline constexpr std::size_t DirectoryTreeCapacity = 512;

// Creates every missing folder of `path`, from the first component down. Runs of backslashes
// count as one separator and leading backslashes are dropped, so "\\a\b" names "a\b" in the
// current folder. A component that exists as a file counts as existing (the next one then
// cannot be created under it). An empty path creates nothing and succeeds.
// Returns true when every folder of the path exists afterwards. Returns false when `path` is
// null or too long for DirectoryTreeCapacity (nothing is created then), or when a folder cannot
// be created (the folders created before it stay; the last error is CreateDirectoryW's).
bool CreateDirectoryTree(LPCWSTR path);
