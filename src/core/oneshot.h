// A one-shot promise: one value from one sender to one receiver. Background
// tasks deliver their result through it; the UI polls it once per frame
// without blocking.
//
// Index: Status and texts, OneshotState, OneshotSender, OneshotReceiver, make_oneshot and Promise.
//
// A sender dropped without sending leaves the receiver Dropped, so a task that
// dies or is cancelled can never leave the UI waiting for ever. A sender's
// send to a receiver that is already gone is silently lost (the caller gets
// false): the task runs on regardless.
//
// receive() is defined in core/oneshot_wait.h (included by core/runtime.h), so
// code that only polls a promise does not compile Asio.
#pragma once

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include "core/awaitable_fwd.h"
#include "core/pending_op.h"
#include "core/result.h"

namespace quorvil {

// [SECTION] Status and texts

enum class OneshotStatus {
  Pending,  // no value yet, the sender still exists
  Ready,    // a value waits to be taken
  Dropped,  // the sender went away without a value
  Taken,    // the value was taken already
};

inline constexpr const char* kOneshotDroppedText = "the task ended without a result";
inline constexpr const char* kOneshotTakenText = "the result was already taken";

template <typename T>
class OneshotSender;
template <typename T>
class OneshotReceiver;

// [SECTION] OneshotState

namespace detail {

template <typename T>
class OneshotState {
 public:
  bool put(T& value) {
    Completions done;
    std::lock_guard lock(mutex_);
    if (!receiver_alive_) return false;
    value_.emplace(std::move(value));
    done.add(std::move(waiter_));
    cv_.notify_all();
    return true;
  }

  void sender_gone() {
    Completions done;
    std::lock_guard lock(mutex_);
    sender_alive_ = false;
    done.add(std::move(waiter_));
    cv_.notify_all();
  }

  void receiver_gone() {
    std::optional<T> dropped;  // destroyed after the lock
    std::lock_guard lock(mutex_);
    receiver_alive_ = false;
    dropped.swap(value_);
  }

  bool receiver_alive() const {
    std::lock_guard lock(mutex_);
    return receiver_alive_;
  }

  OneshotStatus status() const {
    std::lock_guard lock(mutex_);
    return status_locked();
  }

  std::optional<T> take() {
    std::lock_guard lock(mutex_);
    return take_locked();
  }

  // The status and, when Ready, the value, in one step.
  OneshotStatus take_if_ready(std::optional<T>& out) {
    std::lock_guard lock(mutex_);
    OneshotStatus s = status_locked();
    if (s == OneshotStatus::Ready) out = take_locked();
    return s;
  }

  OneshotStatus wait_for(std::chrono::steady_clock::duration timeout) const {
    std::unique_lock lock(mutex_);
    ++waiting_threads_;
    cv_.wait_for(lock, timeout, [&] { return status_locked() != OneshotStatus::Pending; });
    --waiting_threads_;
    return status_locked();
  }

  // A coroutine is parked in receive() or a thread blocks in wait_for().
  bool receiver_waiting() const {
    std::lock_guard lock(mutex_);
    return waiter_ != nullptr || waiting_threads_ > 0;
  }

  template <typename Slot>
  void park(std::unique_ptr<PendingOp> op, Slot slot) {
    Completions done;
    std::lock_guard lock(mutex_);
    if (status_locked() != OneshotStatus::Pending) {
      done.add(std::move(op));
      return;
    }
    waiter_ = std::move(op);
    if (slot.is_connected()) slot.template emplace<Canceller>(this);
  }

 private:
  struct Canceller {
    explicit Canceller(OneshotState* s) : state(s) {}
    OneshotState* state;
    template <typename CancellationType>
    void operator()(CancellationType type) {
      if (!cancellation_requested(type)) return;
      Completions aborted;
      {
        std::lock_guard lock(state->mutex_);
        aborted.add(std::move(state->waiter_));
      }
      aborted.complete_all(WaitEnd::Aborted);
    }
  };

  OneshotStatus status_locked() const {
    if (value_) return OneshotStatus::Ready;
    if (taken_) return OneshotStatus::Taken;
    if (!sender_alive_) return OneshotStatus::Dropped;
    return OneshotStatus::Pending;
  }

  std::optional<T> take_locked() {
    std::optional<T> out;
    if (value_) {
      out.swap(value_);
      taken_ = true;
    }
    return out;
  }

  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  std::optional<T> value_;
  std::unique_ptr<PendingOp> waiter_;
  mutable int waiting_threads_ = 0;
  bool sender_alive_ = true;
  bool receiver_alive_ = true;
  bool taken_ = false;
};

}  // namespace detail

// [SECTION] OneshotSender

template <typename T>
class OneshotSender {
 public:
  OneshotSender() = default;
  OneshotSender(OneshotSender&&) noexcept = default;
  OneshotSender& operator=(OneshotSender&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneshotSender(const OneshotSender&) = delete;
  OneshotSender& operator=(const OneshotSender&) = delete;
  ~OneshotSender() { release(); }

  // Delivers the value and uses the sender up. False when the receiver is
  // gone (the value is dropped) or the sender was used already.
  bool send(T value) {
    if (!state_) return false;
    bool delivered = state_->put(value);
    release();
    return delivered;
  }

  // The receiver is gone: nobody will look at a value.
  bool is_closed() const { return !state_ || !state_->receiver_alive(); }

  // The receiver waits for the value right now (a parked receive() or a
  // thread in wait_for()); lets a test act once the wait is really parked.
  bool receiver_waiting() const { return state_ && state_->receiver_waiting(); }

 private:
  template <typename U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
  explicit OneshotSender(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}

  void release() {
    if (state_) {
      state_->sender_gone();
      state_.reset();
    }
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

// [SECTION] OneshotReceiver

template <typename T>
class OneshotReceiver {
 public:
  OneshotReceiver() = default;
  OneshotReceiver(OneshotReceiver&&) noexcept = default;
  OneshotReceiver& operator=(OneshotReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  OneshotReceiver(const OneshotReceiver&) = delete;
  OneshotReceiver& operator=(const OneshotReceiver&) = delete;
  ~OneshotReceiver() { release(); }

  // A default-made receiver has no sender: it reads as Dropped.
  OneshotStatus status() const { return state_ ? state_->status() : OneshotStatus::Dropped; }

  // The value, once, when it is there; never blocks.
  std::optional<T> try_take() { return state_ ? state_->take() : std::nullopt; }

  // Never blocks: an empty optional while pending, the value once it is
  // there, an error when the sender went away without one (or the value was
  // taken before).
  Result<std::optional<T>> poll() {
    std::optional<T> out;
    OneshotStatus s = state_ ? state_->take_if_ready(out) : OneshotStatus::Dropped;
    switch (s) {
      case OneshotStatus::Ready:
        return std::optional<T>(std::move(out));
      case OneshotStatus::Pending:
        return std::optional<T>();
      case OneshotStatus::Taken:
        return Error(kOneshotTakenText);
      case OneshotStatus::Dropped:
        break;
    }
    return Error(kOneshotDroppedText);
  }

  // Blocks the calling thread until the value arrives, the sender goes, or
  // `timeout` passes; returns the status then (Pending on time-out). Leaves
  // the value in place for try_take(). Never call it on a runtime worker.
  OneshotStatus wait_for(std::chrono::steady_clock::duration timeout) const {
    return state_ ? state_->wait_for(timeout) : OneshotStatus::Dropped;
  }

  // For coroutines: waits for the value and takes it; an error when the
  // sender went away without one. Defined in core/oneshot_wait.h.
  detail::Awaitable<Result<T>> receive();

 private:
  template <typename U>
  friend std::pair<OneshotSender<U>, OneshotReceiver<U>> make_oneshot();
  explicit OneshotReceiver(std::shared_ptr<detail::OneshotState<T>> s) : state_(std::move(s)) {}

  void release() {
    if (state_) {
      state_->receiver_gone();
      state_.reset();
    }
  }

  std::shared_ptr<detail::OneshotState<T>> state_;
};

// [SECTION] make_oneshot and Promise

template <typename T>
std::pair<OneshotSender<T>, OneshotReceiver<T>> make_oneshot() {
  auto state = std::make_shared<detail::OneshotState<T>>();
  return {OneshotSender<T>(state), OneshotReceiver<T>(std::move(state))};
}

// What the UI holds for a background result.
template <typename T>
using Promise = OneshotReceiver<T>;

}  // namespace quorvil
