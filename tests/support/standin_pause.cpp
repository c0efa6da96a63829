/*
 * Holds the test's half of a pause handshake: two manual-reset named events, named from this
 * process's id and a tag. WaitReached polls the reached event, Go sets go, and Reset clears both
 * so the point stops again.
 */
#include "tests/support/standin_pause.h"

#include <gtest/gtest.h>

namespace torvane::test {

StandinPause::StandinPause(const std::wstring& tag)
    : name_(L"Local\\torvane-pause-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + tag) {
  reached_.reset(::CreateEventW(nullptr, TRUE, FALSE, (name_ + L".reached").c_str()));
  go_.reset(::CreateEventW(nullptr, TRUE, FALSE, (name_ + L".go").c_str()));
  if (!reached_ || !go_) ADD_FAILURE() << "cannot create the pause events: " << ::GetLastError();
}

std::string StandinPause::narrowName() const {
  std::string narrow;
  for (wchar_t c : name_) narrow += static_cast<char>(c);  // ASCII by construction
  return narrow;
}

bool StandinPause::WaitReached(const std::function<bool()>& ended) const {
  if (!reached_) return false;
  // 6000 rounds of 10 ms bound the wait to about a minute.
  for (int waited = 0; waited < 6000; ++waited) {
    if (::WaitForSingleObject(reached_.get(), 10) == WAIT_OBJECT_0) return true;
    // One last zero-time check catches a stop signalled just before the run ended.
    if (ended()) return ::WaitForSingleObject(reached_.get(), 0) == WAIT_OBJECT_0;
  }
  ADD_FAILURE() << "the stand-in never reached its pause point";
  return false;
}

void StandinPause::Go() const {
  if (go_) ::SetEvent(go_.get());
}

void StandinPause::Reset() const {
  if (reached_) ::ResetEvent(reached_.get());
  if (go_) ::ResetEvent(go_.get());
}

}  // namespace torvane::test
