// Helpers for tests of the runtime and its primitives: run a task and wait for
// its result, wait for a condition that another thread makes true.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <utility>

#include "core/runtime.h"
#include "support/eventually.h"

namespace quorvil::testing {

using namespace std::chrono_literals;

// Runs `task` on `rt` and waits (at most `timeout`) for its result.
template <typename T>
AsResult<T> run_task(Runtime& rt, boost::asio::awaitable<T> task,
                     std::chrono::steady_clock::duration timeout = 10s) {
  auto promise = rt.spawn(std::move(task));
  OneshotStatus status = promise.wait_for(timeout);
  if (status != OneshotStatus::Ready) {
    ADD_FAILURE() << "task did not deliver a result in time";
    return Error("no result");
  }
  return std::move(*promise.try_take());
}

inline RuntimeOptions small_runtime() {
  RuntimeOptions o;
  o.worker_threads = 4;
  o.blocking_threads = 2;
  return o;
}

}  // namespace quorvil::testing
