// A reader/writer lock in four bytes, for the per-line locks of a million lines
// (std::shared_mutex takes 56 bytes each).
//
// Writer-preferring: once a writer waits, new readers wait too, so the processor is
// never starved by a busy reader. Hence a thread must not take the read lock of one
// lock twice (a writer arriving in between would block both), and must not ask for the
// write lock while it holds the read lock. Waiters spin briefly, then sleep on the
// word itself (futex through std::atomic::wait).
#pragma once

#include <atomic>
#include <cstdint>

namespace quorvil {

class CompactRwLock {
 public:
  CompactRwLock() = default;
  CompactRwLock(const CompactRwLock&) = delete;
  CompactRwLock& operator=(const CompactRwLock&) = delete;

  void lock_shared() noexcept {
    for (int spins = 0;; ++spins) {
      uint32_t s = state_.load(std::memory_order_relaxed);
      if ((s & (kWriter | kWriterWaiting)) == 0) {
        if (state_.compare_exchange_weak(s, s + 1, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
          return;
        }
        continue;
      }
      if (spins < kSpins) continue;
      state_.wait(s, std::memory_order_relaxed);
    }
  }

  void unlock_shared() noexcept {
    const uint32_t prev = state_.fetch_sub(1, std::memory_order_release);
    if ((prev & kReaders) == 1 && (prev & kWriterWaiting) != 0) state_.notify_all();
  }

  void lock() noexcept {
    for (int spins = 0;; ++spins) {
      uint32_t s = state_.load(std::memory_order_relaxed);
      if ((s & (kWriter | kReaders)) == 0) {
        // Clears the waiting flag; other waiting writers set it again.
        if (state_.compare_exchange_weak(s, kWriter, std::memory_order_acquire,
                                         std::memory_order_relaxed)) {
          return;
        }
        continue;
      }
      if ((s & kWriterWaiting) == 0) {
        state_.fetch_or(kWriterWaiting, std::memory_order_relaxed);
        continue;
      }
      if (spins < kSpins) continue;
      state_.wait(s, std::memory_order_relaxed);
    }
  }

  void unlock() noexcept {
    state_.fetch_and(~kWriter, std::memory_order_release);
    state_.notify_all();
  }

 private:
  static constexpr uint32_t kWriter = 1u << 31;
  static constexpr uint32_t kWriterWaiting = 1u << 30;
  static constexpr uint32_t kReaders = kWriterWaiting - 1;
  static constexpr int kSpins = 64;

  std::atomic<uint32_t> state_{0};
};

static_assert(sizeof(CompactRwLock) == 4);

class ReadGuard {
 public:
  explicit ReadGuard(CompactRwLock& lock) : lock_(lock) { lock_.lock_shared(); }
  ~ReadGuard() { lock_.unlock_shared(); }
  ReadGuard(const ReadGuard&) = delete;
  ReadGuard& operator=(const ReadGuard&) = delete;

 private:
  CompactRwLock& lock_;
};

class WriteGuard {
 public:
  explicit WriteGuard(CompactRwLock& lock) : lock_(lock) { lock_.lock(); }
  ~WriteGuard() { lock_.unlock(); }
  WriteGuard(const WriteGuard&) = delete;
  WriteGuard& operator=(const WriteGuard&) = delete;

 private:
  CompactRwLock& lock_;
};

}  // namespace quorvil
