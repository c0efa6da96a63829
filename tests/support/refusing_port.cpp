/*
 * Holds a loopback TCP port by binding a socket to a system-chosen port and never listening, so
 * connections to it are refused; the destructor closes the socket and balances WSAStartup.
 */
#include "tests/support/refusing_port.h"

#include <gtest/gtest.h>

namespace torvane::test {

RefusingPort::RefusingPort() { Open(); }

void RefusingPort::Open() {
  WSADATA data{};
  // Recorded before the assertion so the destructor calls WSACleanup only after a successful
  // WSAStartup.
  started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
  // ASSERT_* can only return from a void function, hence Open; port_ stays 0 when any step fails.
  ASSERT_TRUE(started_) << "WSAStartup failed";
  socket_ = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  ASSERT_NE(socket_, INVALID_SOCKET) << "socket: " << ::WSAGetLastError();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = ::htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, read back by getsockname.
  address.sin_port = 0;
  ASSERT_EQ(::bind(socket_, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0)
      << "bind: " << ::WSAGetLastError();
  int length = sizeof(address);
  ASSERT_EQ(::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length), 0)
      << "getsockname: " << ::WSAGetLastError();
  port_ = ::ntohs(address.sin_port);
}

RefusingPort::~RefusingPort() {
  if (socket_ != INVALID_SOCKET) ::closesocket(socket_);
  if (started_) ::WSACleanup();
}

}  // namespace torvane::test
