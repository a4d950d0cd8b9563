// A listing's one-shot promise as a pane keeps it: polled once per frame without
// waiting, and holding the finished result afterwards, so that the result is the
// pane's model for as long as no newer load replaces it.
#pragma once

#include <optional>
#include <utility>

#include "core/oneshot.h"
#include "core/result.h"

namespace quorvil::ui {

template <typename T>
class PolledPromise {
 public:
  PolledPromise() = default;
  explicit PolledPromise(Promise<Result<T>> promise) : promise_(std::move(promise)) {}

  // Takes the result when it has arrived; a task that ended without one counts as
  // failed, so the pane never waits for ever.
  void poll() {
    if (done_) return;
    auto polled = promise_.poll();
    if (!polled) {
      done_.emplace(polled.error());
    } else if (polled->has_value()) {
      done_.emplace(std::move(**polled));
    }
  }

  bool running() const { return !done_.has_value(); }
  T* value() { return done_ && done_->ok() ? &done_->value() : nullptr; }
  const Error* error() const { return done_ && !done_->ok() ? &done_->error() : nullptr; }
  // Replaces whatever finished with this value (a reported error with an empty list).
  void finish_with(T value) { done_.emplace(std::move(value)); }

 private:
  Promise<Result<T>> promise_;
  std::optional<Result<T>> done_;
};

}  // namespace quorvil::ui
