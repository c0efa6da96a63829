// Memory that ends right before a no-access page: whatever is placed in it ends at its last
// readable byte, so a read or a write one unit too far faults at once (as page-heap checking
// shows it on Windows), instead of passing unseen in a larger block.
#pragma once

#include "base/win.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace torvane::test {

class GuardedBuffer {
 public:
  // Room for up to `capacity` bytes, followed by one PAGE_NOACCESS page. A failed reservation
  // leaves the buffer empty (capacity() is then 0, and Place gives null).
  explicit GuardedBuffer(std::size_t capacity) {
    SYSTEM_INFO info{};
    ::GetSystemInfo(&info);
    const std::size_t page = info.dwPageSize;
    const std::size_t readable = (capacity + page - 1) / page * page;
    auto* base = static_cast<BYTE*>(::VirtualAlloc(nullptr, readable + page, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    if (base == nullptr) return;
    DWORD oldProtection = 0;
    if (!::VirtualProtect(base + readable, page, PAGE_NOACCESS, &oldProtection)) {
      ::VirtualFree(base, 0, MEM_RELEASE);
      return;
    }
    base_ = base;
    end_ = base + readable;
    capacity_ = capacity;
  }
  GuardedBuffer(const GuardedBuffer&) = delete;
  GuardedBuffer& operator=(const GuardedBuffer&) = delete;
  ~GuardedBuffer() {
    if (base_ != nullptr) ::VirtualFree(base_, 0, MEM_RELEASE);
  }

  std::size_t capacity() const { return capacity_; }

  // `size` bytes whose last one is the last byte before the no-access page; null when `size`
  // exceeds the capacity. Earlier placements are overwritten.
  BYTE* Place(std::size_t size) const { return size <= capacity_ && base_ != nullptr ? end_ - size : nullptr; }

  // Places a copy of `bytes` and returns where it begins.
  BYTE* PlaceCopy(std::string_view bytes) const {
    BYTE* p = Place(bytes.size());
    if (p != nullptr && !bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
    return p;
  }

  // Places `size` bytes each set to `canary`.
  BYTE* PlaceFilled(std::size_t size, BYTE canary) const {
    BYTE* p = Place(size);
    if (p != nullptr) std::memset(p, canary, size);
    return p;
  }

  // A placement of `count` units of T; it is aligned for T, since the no-access page is and the
  // placement's size is a multiple of sizeof(T).
  template <typename T>
  T* PlaceUnits(std::size_t count) const {
    return reinterpret_cast<T*>(Place(count * sizeof(T)));
  }

 private:
  BYTE* base_ = nullptr;
  BYTE* end_ = nullptr;
  std::size_t capacity_ = 0;
};

}  // namespace torvane::test
