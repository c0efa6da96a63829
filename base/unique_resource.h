// Move-only owners of system resources. One template over the resource's traits (raw type,
// invalid value, close function); every owned kind is a one-line alias below. Closing keeps
// the thread's last-error value intact, so a failure's error number survives the clean-up
// that follows it.
#pragma once

#include "base/win.h"

#include <cstdio>
#include <io.h>
#include <utility>

namespace torvane {

template <typename Traits>
class unique_resource {
 public:
  using type = typename Traits::type;

  unique_resource() noexcept = default;
  explicit unique_resource(type value) noexcept : value_(value) {}
  unique_resource(unique_resource&& other) noexcept : value_(other.release()) {}
  unique_resource& operator=(unique_resource&& other) noexcept {
    if (this != &other) reset(other.release());
    return *this;
  }
  unique_resource(const unique_resource&) = delete;
  unique_resource& operator=(const unique_resource&) = delete;
  ~unique_resource() { reset(); }

  type get() const noexcept { return value_; }
  bool is_valid() const noexcept { return value_ != Traits::invalid(); }
  explicit operator bool() const noexcept { return is_valid(); }

  // Gives up ownership without closing.
  type release() noexcept { return std::exchange(value_, Traits::invalid()); }

  // Closes the owned resource (if any) and takes `value`.
  void reset(type value = Traits::invalid()) noexcept {
    type old = std::exchange(value_, value);
    if (old != Traits::invalid()) {
      const DWORD lastError = ::GetLastError();
      Traits::close(old);
      ::SetLastError(lastError);
    }
  }

  // Address for an out-parameter of a creating call; closes what is held first.
  type* put() noexcept {
    reset();
    return &value_;
  }

 private:
  type value_ = Traits::invalid();
};

namespace resource_traits {
// Process, thread, event and other kernel handles: NULL means none.
struct handle {
  using type = HANDLE;
  static type invalid() noexcept { return nullptr; }
  static void close(type h) noexcept { ::CloseHandle(h); }
};
// Handles from CreateFileW: INVALID_HANDLE_VALUE means none.
struct file_handle {
  using type = HANDLE;
  static type invalid() noexcept { return INVALID_HANDLE_VALUE; }
  static void close(type h) noexcept { ::CloseHandle(h); }
};
struct module {
  using type = HMODULE;
  static type invalid() noexcept { return nullptr; }
  static void close(type m) noexcept { ::FreeLibrary(m); }
};
struct local_memory {
  using type = HLOCAL;
  static type invalid() noexcept { return nullptr; }
  static void close(type p) noexcept { ::LocalFree(p); }
};
// C runtime descriptors from _open / _wopen.
struct crt_descriptor {
  using type = int;
  static type invalid() noexcept { return -1; }
  static void close(type fd) noexcept { ::_close(fd); }
};
// C runtime streams from fopen.
struct crt_stream {
  using type = FILE*;
  static type invalid() noexcept { return nullptr; }
  static void close(type f) noexcept { std::fclose(f); }
};
// Registry keys from RegOpenKeyExW / RegCreateKeyExW.
struct registry_key {
  using type = HKEY;
  static type invalid() noexcept { return nullptr; }
  static void close(type k) noexcept { ::RegCloseKey(k); }
};
}  // namespace resource_traits

using unique_handle = unique_resource<resource_traits::handle>;
using unique_hfile = unique_resource<resource_traits::file_handle>;
using unique_hmodule = unique_resource<resource_traits::module>;
using unique_hlocal = unique_resource<resource_traits::local_memory>;
using unique_fd = unique_resource<resource_traits::crt_descriptor>;
using unique_stream = unique_resource<resource_traits::crt_stream>;
using unique_hkey = unique_resource<resource_traits::registry_key>;

// Owns both handles of a started process and closes the process handle first, then the
// thread handle.
class unique_process_information {
 public:
  unique_process_information() noexcept = default;
  unique_process_information(const unique_process_information&) = delete;
  unique_process_information& operator=(const unique_process_information&) = delete;
  ~unique_process_information() { reset(); }

  PROCESS_INFORMATION* put() noexcept {
    reset();
    return &info_;
  }
  HANDLE process() const noexcept { return info_.hProcess; }

  void reset() noexcept {
    unique_handle(std::exchange(info_.hProcess, nullptr)).reset();
    unique_handle(std::exchange(info_.hThread, nullptr)).reset();
    info_ = PROCESS_INFORMATION{};
  }

 private:
  PROCESS_INFORMATION info_{};
};

}  // namespace torvane
