// How a tab's producer is doing, told to the tab's view: whether it could start at
// all and whether it has read everything there was. A file tab's reader writes it;
// the view reads it every frame to choose between a spinner, an empty table and the
// reason the file could not be read.
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <string>

namespace quorvil {

// Shared by the producer task (writer, any thread) and the UI thread (reader).
class SourceStatus {
 public:
  // The producer gave up; `reason` names what and why, for the user.
  void set_failed(std::string reason) {
    std::lock_guard lock(mutex_);
    failure_ = std::move(reason);
  }
  std::optional<std::string> failure() const {
    std::lock_guard lock(mutex_);
    return failure_;
  }
  // Everything the source held when it was opened has been sent on.
  void set_reached_end() { reached_end_.store(true, std::memory_order_release); }
  bool reached_end() const { return reached_end_.load(std::memory_order_acquire); }

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> failure_;
  std::atomic<bool> reached_end_{false};
};

}  // namespace quorvil
