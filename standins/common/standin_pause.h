// A point where a stand-in stops while a test looks at the system around it: the test creates
// two named events, "<name>.reached" and "<name>.go", and names <name> in the stand-in's
// settings. The stand-in sets "<name>.reached" and waits until the test sets "<name>.go". Header
// only, so that the stand-in programs and libraries alike can use it.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"

#include <string>

namespace torvane::standin {

// The longest stop: a test that died must not leave a stand-in waiting for ever.
inline constexpr DWORD kPauseLimitMs = 120000;

// Stops at the pause point `name` (see above); returns at once when `name` is empty or the test
// did not create the events.
inline void PauseAt(const std::wstring& name) {
  if (name.empty()) return;
  const unique_handle reached(::OpenEventW(EVENT_MODIFY_STATE, FALSE, (name + L".reached").c_str()));
  const unique_handle go(::OpenEventW(SYNCHRONIZE, FALSE, (name + L".go").c_str()));
  if (!reached || !go) return;
  ::SetEvent(reached.get());
  ::WaitForSingleObject(go.get(), kPauseLimitMs);
}

}  // namespace torvane::standin
