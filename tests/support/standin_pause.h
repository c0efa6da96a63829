// The test's side of a stand-in's pause point (standins/common/standin_pause.h): the two named
// events, a unique name for them, the wait until the stand-in has stopped and the word to go on.
#pragma once

#include "base/unique_resource.h"
#include "base/win.h"

#include <functional>
#include <string>

namespace torvane::test {

class StandinPause {
 public:
  // Creates "<name>.reached" and "<name>.go" under a name unique to this process and `tag`.
  explicit StandinPause(const std::wstring& tag);
  StandinPause(const StandinPause&) = delete;
  StandinPause& operator=(const StandinPause&) = delete;
  // Lets a stand-in that still waits go on.
  ~StandinPause() { Go(); }

  // The name to write into the stand-in's settings.
  const std::wstring& name() const { return name_; }
  // The name as narrow text, for an INI file written as bytes.
  std::string narrowName() const;

  // Waits (bounded, a minute) until the stand-in has stopped; false when `ended` says the run
  // is over first (Wine may have lost a start) or time ran out (then with a test failure).
  bool WaitReached(const std::function<bool()>& ended) const;
  // Lets the stand-in go on; a later stop at the same point does not wait again.
  void Go() const;
  // Makes the point stop again, for a run repeated after Wine lost a start.
  void Reset() const;

 private:
  std::wstring name_;
  unique_handle reached_;
  unique_handle go_;
};

}  // namespace torvane::test
