/*
 * Keeps one process-wide pointer to the system-call table, starting at the real functions;
 * VersionPlatform reads through it, and ReplaceVersionPlatformCalls swaps it (null restores the
 * real table) and returns the old one.
 */
#include "system/version_platform_internal.h"

#include "base/system_function.h"

namespace torvane {
namespace {

// A plain function, so that its address fits the table's untyped findFunction slot.
void* FindUntypedSystemFunction(HMODULE hModule, const char* pszName) {
  return FindSystemFunction<void>(hModule, pszName);
}

const VersionPlatformCalls kSystemCalls = {&::GetModuleHandleW, &FindUntypedSystemFunction, &::GetVersionExW,
                                           &::GetSystemMetrics};
const VersionPlatformCalls* g_pCalls = &kSystemCalls;

}  // namespace

const VersionPlatformCalls& VersionPlatform() { return *g_pCalls; }

const VersionPlatformCalls* ReplaceVersionPlatformCalls(const VersionPlatformCalls* pCalls) {
  const VersionPlatformCalls* previous = g_pCalls;
  g_pCalls = pCalls != nullptr ? pCalls : &kSystemCalls;
  return previous;
}

}  // namespace torvane
