// GoogleTest's Notification for the compiler's win32 thread model, which has no std::mutex or
// std::condition_variable: the tree builds with that model so that no thread library (and none
// of its imports of later Windows versions) ends up in the product binaries. Force-included
// into GoogleTest and every test with GTEST_HAS_NOTIFICATION_ set. Only GoogleTest's own thread
// tests wait on it, and this tree runs none of them, so a plain spin is enough.
#pragma once

#include <atomic>

namespace testing::internal {

class Notification {
 public:
  Notification() = default;
  Notification(const Notification&) = delete;
  Notification& operator=(const Notification&) = delete;

  void Notify() { notified_.store(true, std::memory_order_release); }
  void WaitForNotification() {
    while (!notified_.load(std::memory_order_acquire)) __builtin_ia32_pause();
  }

 private:
  std::atomic<bool> notified_{false};
};

}  // namespace testing::internal
