// The coroutine side of the processor channel (core/channel.h): the waiting
// send and the batch receive. Included by core/runtime.h.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

#include "core/channel.h"
#include "core/park.h"

namespace quorvil {

// Both coroutines try the channel first and park only when it cannot serve them, so a call served
// at once needs no PendingOp. A parked send is queued by the receiver's take(), and a parked
// receive is woken by the next push.
template <typename T>
detail::Awaitable<Result<void>> ChannelSender<T>::async_send(T message) {
  // This copy keeps the channel alive while parked, even if the sender is reset meanwhile.
  std::shared_ptr<detail::ChannelState<T>> state = state_;
  if (!state) co_return Error(kClosedChannelText);
  auto first = state->try_push(message);
  if (first == detail::ChannelState<T>::Push::Pushed) co_return Result<void>{};
  if (first == detail::ChannelState<T>::Push::Closed) co_return Error(kClosedChannelText);
  detail::SendWait<T> wait(std::move(message));
  auto parked = detail::park(
      [&state, &wait](std::unique_ptr<detail::PendingOp> op, boost::asio::cancellation_slot slot) {
        // Room may have appeared since try_push(), so park_sender() checks again under the lock.
        state->park_sender(wait, std::move(op), slot);
      });
  co_await std::move(parked);
  detail::SendOutcome outcome = state->outcome_of(wait);
  if (outcome == detail::SendOutcome::Admitted) co_return Result<void>{};
  co_return Error(kClosedChannelText);
}

template <typename T>
detail::Awaitable<std::size_t> ChannelReceiver<T>::recv_many(std::vector<T>& out,
                                                             std::size_t limit) {
  std::shared_ptr<detail::ChannelState<T>> state = state_;
  // With a limit of 0 and a non-empty queue, park_receiver() would complete at once and the loop
  // would spin.
  if (!state || limit == 0) co_return 0;
  for (;;) {
    bool ended = false;
    std::size_t n = state->take(out, limit, ended);
    if (n > 0 || ended) co_return n;
    auto parked = detail::park(
        [&state](std::unique_ptr<detail::PendingOp> op, boost::asio::cancellation_slot slot) {
          state->park_receiver(std::move(op), slot);
        });
    co_await std::move(parked);
  }
}

}  // namespace quorvil
