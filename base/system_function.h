// Looks up a function that not every Windows version (or every installation) has, by module and
// name, at the moment of use. The pointer type comes from the SDK's own declaration, so a call
// site reads `FindSystemFunction<decltype(::GetProductInfo)>(kernel32, "GetProductInfo")`.
#pragma once

#include "base/win.h"

namespace torvane {

// Returns the typed address of `name` in `module`, or null when the module is null or does
// not export it (the last error is then set by GetProcAddress).
template <typename Function>
Function* FindSystemFunction(HMODULE module, const char* name) noexcept {
  if (module == nullptr || name == nullptr) return nullptr;
  // FARPROC has a fixed signature; going through void* is the one sanctioned conversion.
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(::GetProcAddress(module, name)));
}

}  // namespace torvane
