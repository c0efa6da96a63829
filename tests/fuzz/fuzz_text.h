// Generated texts the targets share: random UTF-16 with the units that break text handling
// (NUL, lone and reversed surrogates, U+FFFF, BOMs, separators), and random ANSI bytes.
#pragma once

#include "tests/fuzz/fuzz_engine.h"

#include <string>
#include <vector>

namespace torvane::fuzz {

// Units that text handling trips over.
const std::vector<std::wstring>& HostileUnits();

// `length` units: printable ASCII, any unit, or hostile units, as the generator chooses.
std::wstring RandomWideText(Rng& rng, std::size_t length);

// `length` bytes: ASCII, any byte, or lead bytes of double-byte code pages without their trail.
std::string RandomAnsiText(Rng& rng, std::size_t length);

// True when every unit up to the first NUL within `capacity` units lies in the buffer: the
// buffer holds a terminator.
inline bool TerminatedWithin(const wchar_t* buffer, std::size_t capacity) {
  for (std::size_t i = 0; i < capacity; ++i) {
    if (buffer[i] == L'\0') return true;
  }
  return false;
}
inline bool TerminatedWithin(const char* buffer, std::size_t capacity) {
  for (std::size_t i = 0; i < capacity; ++i) {
    if (buffer[i] == '\0') return true;
  }
  return false;
}

}  // namespace torvane::fuzz
