// A port of 127.0.0.1 that refuses every connection: bound for the owner's lifetime but never
// listening. A URL naming it fails at once, whatever the machine's name resolution does, and no
// other program can start listening there meanwhile.
#pragma once

#include "base/win.h"

#include <winsock2.h>

namespace torvane::test {

class RefusingPort {
 public:
  // Fails the current test when no port can be bound.
  RefusingPort();
  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;
  ~RefusingPort();

  WORD port() const { return port_; }

 private:
  void Open();

  bool started_ = false;
  SOCKET socket_ = INVALID_SOCKET;
  WORD port_ = 0;
};

}  // namespace torvane::test
