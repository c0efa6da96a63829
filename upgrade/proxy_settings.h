// The proxy record that the product's settings library fills ("tarnmisc.dll", ordinal 8). Its
// layout is shared with that library byte for byte: packed, little-endian, 1551 bytes.
#pragma once

#include "base/win.h"

#include <cstddef>

inline constexpr std::size_t ProxyServerCapacity = 260;  // units, terminator included
inline constexpr std::size_t ProxyUserCapacity = 256;
inline constexpr std::size_t ProxyPasswordCapacity = 256;

#pragma pack(push, 1)
struct ProxySettings {
  BYTE bUseProxy;                              // 1: connect through the proxy
  BYTE bReserved;                              // not read
  WCHAR szServer[ProxyServerCapacity];         // host name of the proxy
  DWORD dwPort;                                // only the low 16 bits are used
  WCHAR szUser[ProxyUserCapacity];
  WCHAR szPassword[ProxyPasswordCapacity];
  BYTE bTrailing;                              // not read

  ProxySettings() noexcept
      : bUseProxy(0), bReserved(0), szServer{}, dwPort(0), szUser{}, szPassword{}, bTrailing(0) {}
};
#pragma pack(pop)

static_assert(sizeof(ProxySettings) == 1551);
static_assert(offsetof(ProxySettings, bUseProxy) == 0);
static_assert(offsetof(ProxySettings, bReserved) == 1);
static_assert(offsetof(ProxySettings, szServer) == 2);
static_assert(offsetof(ProxySettings, dwPort) == 522);
static_assert(offsetof(ProxySettings, szUser) == 526);
static_assert(offsetof(ProxySettings, szPassword) == 1038);
static_assert(offsetof(ProxySettings, bTrailing) == 1550);
