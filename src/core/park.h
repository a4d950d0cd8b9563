// The Asio side of a parked wait (core/pending_op.h): the PendingOp that holds
// a coroutine's completion handler, and park(), the awaitable of one wait.
#pragma once

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/append.hpp>
#include <boost/asio/associated_cancellation_slot.hpp>
#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/system_executor.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/system/error_code.hpp>

#include <memory>
#include <type_traits>
#include <utility>

#include "core/pending_op.h"

namespace quorvil::detail {

template <typename Handler>
class PendingOpImpl final : public PendingOp {
 public:
  using Executor = boost::asio::associated_executor_t<Handler, boost::asio::system_executor>;

  explicit PendingOpImpl(Handler handler)
      : work_(boost::asio::make_work_guard(
            boost::asio::get_associated_executor(handler, boost::asio::system_executor()))),
        handler_(std::move(handler)) {}

  void complete(WaitEnd end) override {
    boost::system::error_code ec;
    if (end == WaitEnd::Aborted) ec = boost::asio::error::operation_aborted;
    Executor ex = work_.get_executor();
    boost::asio::post(ex, boost::asio::append(std::move(handler_), ec));
    work_.reset();
  }

 private:
  boost::asio::executor_work_guard<Executor> work_;
  Handler handler_;
};

// The awaitable of one wait. `park(std::unique_ptr<PendingOp>, cancellation_slot)`
// runs when the coroutine suspends; it must either complete the op at once or
// store it (and, when the slot is connected, emplace a canceller there).
template <typename Park>
boost::asio::awaitable<void> park(Park park_fn) {
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>&,
                                     void(boost::system::error_code)>(
      [park_fn = std::move(park_fn)](auto handler) mutable {
        using H = std::decay_t<decltype(handler)>;
        boost::asio::cancellation_slot slot =
            boost::asio::get_associated_cancellation_slot(handler);
        park_fn(std::unique_ptr<PendingOp>(new PendingOpImpl<H>(std::move(handler))), slot);
      },
      boost::asio::use_awaitable);
}

}  // namespace quorvil::detail
