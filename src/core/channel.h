// The bounded multi-producer, single-consumer channel that feeds a log tab's
// processor: counted senders, FIFO among waiting senders, batch receive, a
// queued-message count, and control sends that never wait.
//
// Index: Texts and outcomes, ChannelState, ChannelSender, ChannelReceiver, make_channel.
//
// async_send() and recv_many() are defined in core/channel_wait.h (included by
// core/runtime.h), so code that only sends controls or polls does not compile
// Asio.
//
// Ordering. The channel is one ordered stream: the receiver takes messages in
// the order they entered the queue. An ordinary send enters the queue when
// there is room and no earlier sender is still waiting; otherwise it waits in
// line, and waiting senders enter the queue strictly in arrival order as the
// receiver makes room (a later send never overtakes a waiting one, whatever
// thread or task it comes from).
//
// Control sends. send_control() never waits: its message enters the queue at
// once, even when the queue is full, behind every message already queued. It
// may overtake senders that are still waiting for room, since their messages
// have not entered the stream yet. The bound applies to ordinary sends only;
// a control message does take a place in the queue, so ordinary senders wait
// until the queue is below its capacity again. Why: the UI thread sends
// control messages (new search, filters, close) and may hold a line store's or
// the search service's lock while it does; the processor needs those locks to
// finish the batch that would make room, so a waiting send on the UI thread
// could freeze the window for good.
//
// End of stream. Copying a sender counts; when every sender is gone and the
// queue is empty, recv_many() returns 0. When the receiver is closed or gone,
// every send, and every sender already waiting, fails with
// "sending on a closed channel"; closing wakes every waiter.
//
// Threads. Senders may be used on any thread: async_send() from coroutines on
// the runtime, send() from plain threads (never from a runtime worker: it
// blocks the thread), send_control() anywhere. The receiver belongs to one
// coroutine (recv_many) or one thread (try_recv_many) at a time.
#pragma once

#include <algorithm>
#include <atomic>
#include <cassert>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "core/awaitable_fwd.h"
#include "core/pending_op.h"
#include "core/result.h"

namespace quorvil {

// [SECTION] Texts and outcomes

inline constexpr const char* kClosedChannelText = "sending on a closed channel";

template <typename T>
class ChannelSender;
template <typename T>
class ChannelReceiver;

// What a send that may not wait did.
enum class TrySend { Sent, Full, Closed };

// [SECTION] ChannelState

namespace detail {

enum class SendOutcome { Waiting, Admitted, Closed, Cancelled };

// One sender waiting for room. It lives in the waiting coroutine's frame or on
// the blocked thread's stack; the channel holds only its address, and only
// while it is in line.
template <typename T>
struct SendWait {
  explicit SendWait(T m) : message(std::move(m)) {}
  T message;
  SendOutcome outcome = SendOutcome::Waiting;
  std::unique_ptr<PendingOp> op;  // null for a blocked thread
};

template <typename T>
class ChannelState {
 public:
  enum class Push { Pushed, Full, Closed };

  explicit ChannelState(std::size_t capacity) : capacity_(std::max<std::size_t>(capacity, 1)) {}

  std::size_t capacity() const { return capacity_; }
  std::size_t queued() const { return queued_.load(std::memory_order_relaxed); }

  bool is_closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  std::size_t waiting_senders() const {
    std::lock_guard lock(mutex_);
    return waiting_.size();
  }

  bool receiver_waiting() const {
    std::lock_guard lock(mutex_);
    return reader_ != nullptr;
  }

  // Ordinary send without waiting: enters the queue only when there is room
  // and nobody waits in line. `message` is left untouched unless Pushed.
  Push try_push(T& message) {
    Completions done;
    std::lock_guard lock(mutex_);
    if (closed_) return Push::Closed;
    if (!waiting_.empty() || queue_.size() >= capacity_) return Push::Full;
    push_locked(std::move(message), done);
    return Push::Pushed;
  }

  Result<void> push_control(T message) {
    Completions done;
    std::lock_guard lock(mutex_);
    if (closed_) return Error(kClosedChannelText);
    push_locked(std::move(message), done);
    return {};
  }

  // Blocks the calling thread until its message entered the queue or the
  // channel closed.
  Result<void> send_blocking(T message) {
    Completions done;
    std::unique_lock lock(mutex_);
    if (closed_) return Error(kClosedChannelText);
    if (waiting_.empty() && queue_.size() < capacity_) {
      push_locked(std::move(message), done);
      return {};
    }
    SendWait<T> wait(std::move(message));
    waiting_.push_back(&wait);
    room_cv_.wait(lock, [&] { return wait.outcome != SendOutcome::Waiting; });
    if (wait.outcome == SendOutcome::Admitted) return {};
    return Error(kClosedChannelText);
  }

  // The asynchronous side of a waiting send: admits at once when possible,
  // else parks `wait` in line.
  template <typename Slot>
  void park_sender(SendWait<T>& wait, std::unique_ptr<PendingOp> op, Slot slot) {
    Completions done;
    std::lock_guard lock(mutex_);
    if (closed_) {
      wait.outcome = SendOutcome::Closed;
      done.add(std::move(op));
      return;
    }
    if (waiting_.empty() && queue_.size() < capacity_) {
      push_locked(std::move(wait.message), done);
      wait.outcome = SendOutcome::Admitted;
      done.add(std::move(op));
      return;
    }
    wait.op = std::move(op);
    waiting_.push_back(&wait);
    if (slot.is_connected()) slot.template emplace<SendCanceller>(this, &wait);
  }

  SendOutcome outcome_of(const SendWait<T>& wait) const {
    std::lock_guard lock(mutex_);
    return wait.outcome;
  }

  // Moves up to `limit` queued messages to `out` and lets waiting senders
  // refill the room. `ended` tells whether the stream is over.
  std::size_t take(std::vector<T>& out, std::size_t limit, bool& ended) {
    Completions done;
    std::lock_guard lock(mutex_);
    std::size_t n = std::min(limit, queue_.size());
    for (std::size_t i = 0; i < n; ++i) {
      out.push_back(std::move(queue_.front()));
      queue_.pop_front();
    }
    admit_waiting_locked(done);
    queued_.store(queue_.size(), std::memory_order_relaxed);
    ended = queue_.empty() && waiting_.empty() && (closed_ || senders_ == 0);
    return n;
  }

  // Parks the receiver until a message is queued or the stream is over.
  template <typename Slot>
  void park_receiver(std::unique_ptr<PendingOp> op, Slot slot) {
    Completions done;
    std::lock_guard lock(mutex_);
    assert(!reader_ && "one receive at a time");
    if (!queue_.empty() || closed_ || (senders_ == 0 && waiting_.empty())) {
      done.add(std::move(op));
      return;
    }
    reader_ = std::move(op);
    if (slot.is_connected()) slot.template emplace<ReceiveCanceller>(this);
  }

  void add_sender() {
    std::lock_guard lock(mutex_);
    ++senders_;
  }

  void remove_sender() {
    Completions done;
    std::lock_guard lock(mutex_);
    if (--senders_ == 0) done.add(std::move(reader_));
  }

  // Refuses every later send and fails every waiting sender. With
  // `drop_queue` the queued messages go too (the receiver is gone).
  void close(bool drop_queue) {
    Completions done;
    std::deque<T> dropped;  // destroyed after the lock: a message may hold a sender of this channel
    std::lock_guard lock(mutex_);
    closed_ = true;
    for (SendWait<T>* w : waiting_) {
      w->outcome = SendOutcome::Closed;
      done.add(std::move(w->op));
    }
    waiting_.clear();
    room_cv_.notify_all();
    if (drop_queue) {
      dropped.swap(queue_);
      queued_.store(0, std::memory_order_relaxed);
    }
  }

 private:
  struct SendCanceller {
    SendCanceller(ChannelState* s, SendWait<T>* w) : state(s), wait(w) {}
    ChannelState* state;
    SendWait<T>* wait;
    template <typename CancellationType>
    void operator()(CancellationType type) {
      if (!cancellation_requested(type)) return;
      Completions aborted;
      {
        std::lock_guard lock(state->mutex_);
        auto it = std::find(state->waiting_.begin(), state->waiting_.end(), wait);
        if (it == state->waiting_.end()) return;
        state->waiting_.erase(it);
        wait->outcome = SendOutcome::Cancelled;
        aborted.add(std::move(wait->op));
      }
      aborted.complete_all(WaitEnd::Aborted);
    }
  };

  struct ReceiveCanceller {
    explicit ReceiveCanceller(ChannelState* s) : state(s) {}
    ChannelState* state;
    template <typename CancellationType>
    void operator()(CancellationType type) {
      if (!cancellation_requested(type)) return;
      Completions aborted;
      {
        std::lock_guard lock(state->mutex_);
        aborted.add(std::move(state->reader_));
      }
      aborted.complete_all(WaitEnd::Aborted);
    }
  };

  void push_locked(T&& message, Completions& done) {
    queue_.push_back(std::move(message));
    queued_.store(queue_.size(), std::memory_order_relaxed);
    done.add(std::move(reader_));
  }

  void admit_waiting_locked(Completions& done) {
    bool woke_thread = false;
    while (!waiting_.empty() && queue_.size() < capacity_) {
      SendWait<T>* w = waiting_.front();
      waiting_.pop_front();
      queue_.push_back(std::move(w->message));
      w->outcome = SendOutcome::Admitted;
      if (w->op) {
        done.add(std::move(w->op));
      } else {
        woke_thread = true;
      }
    }
    if (woke_thread) room_cv_.notify_all();
  }

  mutable std::mutex mutex_;
  std::condition_variable room_cv_;  // threads blocked in send_blocking
  std::deque<T> queue_;
  std::deque<SendWait<T>*> waiting_;  // in arrival order
  std::unique_ptr<PendingOp> reader_;
  const std::size_t capacity_;
  std::size_t senders_ = 1;
  bool closed_ = false;
  std::atomic<std::size_t> queued_{0};
};

}  // namespace detail

// [SECTION] ChannelSender

// A sending end. Copies count as senders; a moved-from sender is empty and
// every send on it fails like a send on a closed channel.
template <typename T>
class ChannelSender {
 public:
  ChannelSender() = default;
  ChannelSender(const ChannelSender& other) : state_(other.state_) {
    if (state_) state_->add_sender();
  }
  ChannelSender(ChannelSender&& other) noexcept = default;
  ChannelSender& operator=(const ChannelSender& other) {
    if (this != &other) {
      ChannelSender copy(other);
      *this = std::move(copy);
    }
    return *this;
  }
  ChannelSender& operator=(ChannelSender&& other) noexcept {
    if (this != &other) {
      reset();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ~ChannelSender() { reset(); }

  // Waits (suspending the coroutine, not the thread) until the message enters
  // the queue, in line behind earlier waiting senders. Defined in
  // core/channel_wait.h.
  detail::Awaitable<Result<void>> async_send(T message);

  // Never waits: the message enters the queue only when there is room and no
  // earlier sender waits in line; otherwise `message` is left as it was. Lets a
  // busy producer skip the cost of a waiting send while the channel has room.
  TrySend try_send(T& message) {
    if (!state_) return TrySend::Closed;
    switch (state_->try_push(message)) {
      case detail::ChannelState<T>::Push::Pushed:
        return TrySend::Sent;
      case detail::ChannelState<T>::Push::Full:
        return TrySend::Full;
      case detail::ChannelState<T>::Push::Closed:
        break;
    }
    return TrySend::Closed;
  }

  // Blocks the calling thread until the message enters the queue. Never call
  // it on a runtime worker.
  Result<void> send(T message) {
    if (!state_) return Error(kClosedChannelText);
    return state_->send_blocking(std::move(message));
  }

  // Never waits: see "Control sends" above. Fails only when the receiver is gone.
  Result<void> send_control(T message) {
    if (!state_) return Error(kClosedChannelText);
    return state_->push_control(std::move(message));
  }

  // Messages in the queue now (waiting senders not counted).
  std::size_t queued() const { return state_ ? state_->queued() : 0; }
  std::size_t capacity() const { return state_ ? state_->capacity() : 0; }
  // Senders waiting for room, in line.
  std::size_t waiting_senders() const { return state_ ? state_->waiting_senders() : 0; }
  // The receiver is parked in recv_many(), waiting for a message; lets a test
  // act once the wait is really parked.
  bool receiver_waiting() const { return state_ && state_->receiver_waiting(); }
  bool is_closed() const { return !state_ || state_->is_closed(); }
  bool same_channel(const ChannelSender& other) const { return state_ == other.state_; }

  // Lets go of this sending end now.
  void reset() {
    if (state_) {
      state_->remove_sender();
      state_.reset();
    }
  }

 private:
  friend class ChannelReceiver<T>;
  template <typename U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(std::size_t capacity);
  explicit ChannelSender(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// [SECTION] ChannelReceiver

// The one receiving end. Dropping it closes the channel and drops whatever is
// still queued.
template <typename T>
class ChannelReceiver {
 public:
  ChannelReceiver() = default;
  ChannelReceiver(ChannelReceiver&&) noexcept = default;
  ChannelReceiver& operator=(ChannelReceiver&& other) noexcept {
    if (this != &other) {
      release();
      state_ = std::move(other.state_);
    }
    return *this;
  }
  ChannelReceiver(const ChannelReceiver&) = delete;
  ChannelReceiver& operator=(const ChannelReceiver&) = delete;
  ~ChannelReceiver() { release(); }

  // Waits until at least one message is queued, then appends every queued
  // message, up to `limit`, to `out` at once. Returns how many it appended;
  // 0 means the stream is over (every sender gone, or closed, and nothing
  // left), or `limit` was 0. Messages are taken only after the wait, so a
  // cancelled receive loses nothing. Defined in core/channel_wait.h.
  detail::Awaitable<std::size_t> recv_many(std::vector<T>& out, std::size_t limit);

  // Without waiting: appends up to `limit` queued messages to `out` and
  // returns how many. Use ended() to tell an empty queue from the end.
  std::size_t try_recv_many(std::vector<T>& out, std::size_t limit) {
    if (!state_) return 0;
    bool ended = false;
    return state_->take(out, limit, ended);
  }

  // Every sender gone (or the channel closed) and nothing left to receive.
  bool ended() {
    if (!state_) return true;
    std::vector<T> none;
    bool ended = false;
    state_->take(none, 0, ended);
    return ended;
  }

  // Refuses further sends and fails waiting senders; what is queued can still
  // be received.
  void close() {
    if (state_) state_->close(false);
  }

  std::size_t queued() const { return state_ ? state_->queued() : 0; }
  std::size_t capacity() const { return state_ ? state_->capacity() : 0; }
  std::size_t waiting_senders() const { return state_ ? state_->waiting_senders() : 0; }
  bool receiver_waiting() const { return state_ && state_->receiver_waiting(); }

 private:
  template <typename U>
  friend std::pair<ChannelSender<U>, ChannelReceiver<U>> make_channel(std::size_t capacity);
  explicit ChannelReceiver(std::shared_ptr<detail::ChannelState<T>> state)
      : state_(std::move(state)) {}

  void release() {
    if (state_) {
      state_->close(true);
      state_.reset();
    }
  }

  std::shared_ptr<detail::ChannelState<T>> state_;
};

// [SECTION] make_channel

// A channel with room for `capacity` ordinary messages (at least 1), its first
// sender and its receiver.
template <typename T>
std::pair<ChannelSender<T>, ChannelReceiver<T>> make_channel(std::size_t capacity) {
  auto state = std::make_shared<detail::ChannelState<T>>(capacity);
  return {ChannelSender<T>(state), ChannelReceiver<T>(std::move(state))};
}

}  // namespace quorvil
