// The coroutine side of the one-shot promise (core/oneshot.h): the waiting
// receive. Included by core/runtime.h.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <memory>
#include <optional>
#include <utility>

#include "core/oneshot.h"
#include "core/park.h"

namespace quorvil {

template <typename T>
detail::Awaitable<Result<T>> OneshotReceiver<T>::receive() {
  // The coroutine's own share keeps the state alive if the receiver is moved or destroyed during
  // the wait.
  std::shared_ptr<detail::OneshotState<T>> state = state_;
  if (!state) co_return Error(kOneshotDroppedText);
  for (;;) {
    std::optional<T> out;
    OneshotStatus s = state->take_if_ready(out);
    if (s == OneshotStatus::Ready) co_return Result<T>(std::move(*out));
    if (s == OneshotStatus::Dropped) co_return Error(kOneshotDroppedText);
    if (s == OneshotStatus::Taken) co_return Error(kOneshotTakenText);
    // A value may arrive after the check above; park() looks again under the lock and then
    // completes the op at once, so no wake-up is lost.
    auto parked = detail::park(
        [&state](std::unique_ptr<detail::PendingOp> op, boost::asio::cancellation_slot slot) {
          state->park(std::move(op), slot);
        });
    // An aborted wait leaves here as an exception, not as an Error.
    co_await std::move(parked);
  }
}

}  // namespace quorvil
