// Runs a coroutine to its end on a private io_context, for tests.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>

#include <chrono>
#include <exception>
#include <optional>
#include <stdexcept>
#include <utility>

namespace quorvil::testing {

// The task's value; throws when the task throws or runs past `limit`.
template <typename T>
T run_async(boost::asio::awaitable<T> task,
            std::chrono::milliseconds limit = std::chrono::seconds(20)) {
  boost::asio::io_context ioc;
  std::optional<T> out;
  std::exception_ptr failure;
  auto wrapper = [](boost::asio::awaitable<T> t,
                    std::optional<T>& o) -> boost::asio::awaitable<void> {
    o.emplace(co_await std::move(t));
  };
  boost::asio::co_spawn(ioc, wrapper(std::move(task), out),
                        [&](std::exception_ptr e) { failure = e; });
  ioc.run_for(limit);
  if (failure) std::rethrow_exception(failure);
  if (!out) throw std::runtime_error("task did not finish in time");
  return std::move(*out);
}

}  // namespace quorvil::testing
