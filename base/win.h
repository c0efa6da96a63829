// The one Windows include of the tree: every source that needs the Windows API includes this
// header instead of <windows.h>, so the target version and the trimmed macros are the same
// everywhere.
#pragma once

// The product's floor: Windows XP x64 and Server 2003 x64 (NT 5.2). Declarations of later
// versions stay hidden, so a call to one is a compile error instead of an import that keeps the
// program from starting there; such functions are looked up at run time with types of our own.
// Tests and stand-ins, which are not shipped, set a later version on their command line.
#ifndef _WIN32_WINNT
#define _WIN32_WINNT 0x0502
#endif
#ifndef WINVER
#define WINVER _WIN32_WINNT
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif

#include <windows.h>
