// A watch value: one current value with a version, set by one sender and
// read by any number of receivers, each of which can wait for the next change.
// A log tab's stop signal is a watch of bool.
//
// Index: Texts and declarations, WatchState, WatchSender, WatchReceiver, make_watch.
//
// A receiver's wait for a change also ends when the sender is gone (with an
// error), so a task waiting on a stop signal ends when the handle that owns
// the signal is dropped, even if nobody sent. A send fails, storing nothing,
// when no receiver is left.
//
// changed() and until_stopped (race any wait against a stop signal) are
// defined in core/watch_wait.h (included by core/runtime.h), so code that only
// holds or reads a watch does not compile Asio.
#pragma once

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "core/awaitable_fwd.h"
#include "core/pending_op.h"
#include "core/result.h"

namespace quorvil {

// [SECTION] Texts and declarations

inline constexpr const char* kWatchClosedText = "channel closed";

template <typename T>
class WatchSender;
template <typename T>
class WatchReceiver;

// [SECTION] WatchState

namespace detail {

template <typename T>
class WatchState {
 public:
  explicit WatchState(T initial) : value_(std::move(initial)) {}

  Result<void> set(T value) {
    Completions done;
    std::lock_guard lock(mutex_);
    if (receivers_ == 0) return Error(kWatchClosedText);
    std::swap(value_, value);  // the old value is destroyed after the lock
    ++version_;
    wake_all_locked(done);
    return {};
  }

  void sender_gone() {
    Completions done;
    std::lock_guard lock(mutex_);
    sender_alive_ = false;
    wake_all_locked(done);
  }

  T get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }
  std::uint64_t version() const {
    std::lock_guard lock(mutex_);
    return version_;
  }
  bool sender_alive() const {
    std::lock_guard lock(mutex_);
    return sender_alive_;
  }
  std::size_t receivers() const {
    std::lock_guard lock(mutex_);
    return receivers_;
  }
  void add_receiver() {
    std::lock_guard lock(mutex_);
    ++receivers_;
  }
  void remove_receiver() {
    std::lock_guard lock(mutex_);
    --receivers_;
  }
  std::size_t parked() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }

  // Parks a waiter until the version differs from `seen` or the sender goes.
  struct Wait {
    std::uint64_t seen = 0;
    std::unique_ptr<PendingOp> op;
  };
  template <typename Slot>
  void park(Wait& wait, std::unique_ptr<PendingOp> op, Slot slot) {
    Completions done;
    std::lock_guard lock(mutex_);
    if (version_ != wait.seen || !sender_alive_) {
      done.add(std::move(op));
      return;
    }
    wait.op = std::move(op);
    waiting_.push_back(&wait);
    if (slot.is_connected()) slot.template emplace<Canceller>(this, &wait);
  }

 private:
  struct Canceller {
    Canceller(WatchState* s, Wait* w) : state(s), wait(w) {}
    WatchState* state;
    Wait* wait;
    template <typename CancellationType>
    void operator()(CancellationType type) {
      if (!cancellation_requested(type)) return;
      Completions aborted;
      {
        std::lock_guard lock(state->mutex_);
        auto it = std::find(state->waiting_.begin(), state->waiting_.end(), wait);
        if (it == state->waiting_.end()) return;
        state->waiting_.erase(it);
        aborted.add(std::move(wait->op));
      }
      aborted.complete_all(WaitEnd::Aborted);
    }
  };

  void wake_all_locked(Completions& done) {
    for (Wait* w : waiting_) done.add(std::move(w->op));
    waiting_.clear();
  }

  mutable std::mutex mutex_;
  T value_;
  std::uint64_t version_ = 0;
  bool sender_alive_ = true;
  std::size_t receivers_ = 1;
  std::vector<Wait*> waiting_;
};

}  // namespace detail

// [SECTION] WatchSender

// The one sending end. Dropping it ends every receiver's wait.
template <typename T>
class WatchSender {
 public:
  WatchSender() = default;
  WatchSender(WatchSender&&) noexcept = default;
  WatchSender& operator=(WatchSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  WatchSender(const WatchSender&) = delete;
  WatchSender& operator=(const WatchSender&) = delete;
  ~WatchSender() { release(); }

  // Stores the value and wakes every waiting receiver; fails, storing
  // nothing, with "channel closed" when no receiver is left.
  Result<void> send(T value) {
    if (!state_) return Error(kWatchClosedText);
    return state_->set(std::move(value));
  }

  T get() const { return state_->get(); }

  // A new receiver that has seen the current value.
  WatchReceiver<T> subscribe() const {
    state_->add_receiver();
    return WatchReceiver<T>(state_, state_->version());
  }

  std::size_t receiver_count() const { return state_ ? state_->receivers() : 0; }

  // Receivers parked in changed() right now; lets a test act once a wait is
  // really parked.
  std::size_t waiting_receivers() const { return state_ ? state_->parked() : 0; }

  void reset() { release(); }

 private:
  template <typename U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> make_watch(U initial);
  explicit WatchSender(std::shared_ptr<detail::WatchState<T>> s) : state_(std::move(s)) {}

  void release() {
    if (state_) {
      state_->sender_gone();
      state_.reset();
    }
  }

  std::shared_ptr<detail::WatchState<T>> state_;
};

// [SECTION] WatchReceiver

// A receiving end. Copies are receivers of their own that start with the
// same seen version. One receiver serves one task at a time.
template <typename T>
class WatchReceiver {
 public:
  WatchReceiver() = default;
  WatchReceiver(const WatchReceiver& other) : state_(other.state_), seen_(other.seen_) {
    if (state_) state_->add_receiver();
  }
  WatchReceiver(WatchReceiver&& other) noexcept
      : state_(std::move(other.state_)), seen_(other.seen_) {}
  WatchReceiver& operator=(const WatchReceiver& other) {
    if (this != &other) {
      WatchReceiver copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  WatchReceiver& operator=(WatchReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
      seen_ = other.seen_;
    }
    return *this;
  }
  ~WatchReceiver() { release(); }

  // The current value; does not mark it seen.
  T get() const { return state_->get(); }

  // The current value, marked seen.
  T get_and_mark_seen() {
    seen_ = state_->version();
    return state_->get();
  }

  // A value was sent since this receiver last saw one.
  bool has_changed() const { return state_ && state_->version() != seen_; }
  void mark_seen() {
    if (state_) seen_ = state_->version();
  }
  bool sender_gone() const { return !state_ || !state_->sender_alive(); }

  // Waits for a value not seen yet and marks it seen. Fails with "channel
  // closed" when the sender is gone and nothing new was sent. Defined in
  // core/watch_wait.h.
  detail::Awaitable<Result<void>> changed();

 private:
  friend class WatchSender<T>;
  template <typename U>
  friend std::pair<WatchSender<U>, WatchReceiver<U>> make_watch(U initial);
  WatchReceiver(std::shared_ptr<detail::WatchState<T>> s, std::uint64_t seen)
      : state_(std::move(s)), seen_(seen) {}

  void release() {
    if (state_) {
      state_->remove_receiver();
      state_.reset();
    }
  }

  std::shared_ptr<detail::WatchState<T>> state_;
  std::uint64_t seen_ = 0;
};

// [SECTION] make_watch

template <typename T>
std::pair<WatchSender<T>, WatchReceiver<T>> make_watch(T initial) {
  auto state = std::make_shared<detail::WatchState<T>>(std::move(initial));
  return {WatchSender<T>(state), WatchReceiver<T>(state, 0)};
}

}  // namespace quorvil
