// The time the window's logic reads: toasts, animations, frame pacing and the
// periodic settings save all take it from an injected clock, so tests step time
// instead of sleeping.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace quorvil {

using UiTime = std::chrono::steady_clock::time_point;
using UiDuration = std::chrono::steady_clock::duration;
using UiClock = std::function<UiTime()>;

inline UiClock steady_ui_clock() {
  return [] { return std::chrono::steady_clock::now(); };
}

// A clock that moves only when told to; its copies share one time.
class ManualUiClock {
 public:
  ManualUiClock() : now_(std::make_shared<UiTime>(UiTime{} + std::chrono::hours(1))) {}
  UiTime now() const { return *now_; }
  void advance(UiDuration by) { *now_ += by; }
  UiClock clock() const {
    return [now = now_] { return *now; };
  }

 private:
  std::shared_ptr<UiTime> now_;
};

}  // namespace quorvil
