// The coroutine side of the watch value (core/watch.h): waiting for a change,
// and racing any wait against a stop signal. Included by core/runtime.h.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <utility>

#include "core/park.h"
#include "core/watch.h"

namespace quorvil {

template <typename T>
detail::Awaitable<Result<void>> WatchReceiver<T>::changed() {
  std::shared_ptr<detail::WatchState<T>> state = state_;
  if (!state) co_return Error(kWatchClosedText);
  for (;;) {
    std::uint64_t now = state->version();
    if (now != seen_) {
      seen_ = now;
      co_return Result<void>{};
    }
    if (!state->sender_alive()) co_return Error(kWatchClosedText);
    typename detail::WatchState<T>::Wait wait;
    wait.seen = now;
    auto parked = detail::park([&state, &wait](std::unique_ptr<detail::PendingOp> op,
                                               boost::asio::cancellation_slot slot) {
      state->park(wait, std::move(op), slot);
    });
    co_await std::move(parked);
  }
}

namespace detail {

// co_spawn needs a default-constructible result; Result<T> is not. (A boxed
// value rather than std::optional: g++ 12 warns falsely about optional's
// moves inside co_spawn at -O2.)
template <typename T>
boost::asio::awaitable<std::unique_ptr<T>> boxed(boost::asio::awaitable<T> op) {
  T value = co_await std::move(op);
  co_return std::make_unique<T>(std::move(value));
}

}  // namespace detail

// Races `op` against the stop signal: the op's result when it completes
// first, nullopt when the signal changed (or its sender went away) first. A
// stop that is already pending wins without starting `op`. Whichever side
// completes first decides, also when the op fails: its exception is
// rethrown (Asio's `||` would instead keep waiting for the other side). The
// losing side is cancelled: for our channel, watch and one-shot waits and for
// Asio timers and sockets that means it is withdrawn cleanly (a receive loses
// no message; a send that lost the race did not enter the queue). Use it
// inside runtime tasks, which run on a strand of their own as the racing
// needs.
template <typename T, typename S>
boost::asio::awaitable<std::optional<T>> until_stopped(WatchReceiver<S>& stop,
                                                       boost::asio::awaitable<T> op) {
  namespace ex = boost::asio::experimental;
  if (stop.has_changed() || stop.sender_gone()) co_return std::nullopt;
  auto executor = co_await boost::asio::this_coro::executor;
  auto group = ex::make_parallel_group(
      boost::asio::co_spawn(executor, detail::boxed(std::move(op)), boost::asio::deferred),
      boost::asio::co_spawn(executor, stop.changed(), boost::asio::deferred));
  auto [order, op_error, op_value, stop_error, stop_value] =
      co_await group.async_wait(ex::wait_for_one(), boost::asio::use_awaitable);
  (void)stop_value;
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return std::optional<T>(std::move(*op_value));
  }
  if (stop_error) std::rethrow_exception(stop_error);  // the task itself was cancelled
  co_return std::nullopt;
}

// The same for an op without a result: true when the op completed first.
template <typename S>
boost::asio::awaitable<bool> until_stopped(WatchReceiver<S>& stop,
                                           boost::asio::awaitable<void> op) {
  namespace ex = boost::asio::experimental;
  if (stop.has_changed() || stop.sender_gone()) co_return false;
  auto executor = co_await boost::asio::this_coro::executor;
  auto group = ex::make_parallel_group(
      boost::asio::co_spawn(executor, std::move(op), boost::asio::deferred),
      boost::asio::co_spawn(executor, stop.changed(), boost::asio::deferred));
  auto [order, op_error, stop_error, stop_value] =
      co_await group.async_wait(ex::wait_for_one(), boost::asio::use_awaitable);
  (void)stop_value;
  if (order[0] == 0) {
    if (op_error) std::rethrow_exception(op_error);
    co_return true;
  }
  if (stop_error) std::rethrow_exception(stop_error);
  co_return false;
}

}  // namespace quorvil
