// Requests for a new frame from any thread: a tab's processor after every
// batch, the About window's update check. A request raises a flag and wakes
// the window's event wait; the window draws at most one frame per refresh
// however many requests arrive.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace quorvil::ui {

class RepaintSignal {
 public:
  // Any thread. Wakes the window once per raised flag, and only while a window
  // is attached: after detach() nothing is posted to a window that is gone.
  void request();

  // UI thread: whether a frame was asked for since the last take (and lowers the flag).
  bool take() { return requested_.exchange(false, std::memory_order_acq_rel); }
  bool pending() const { return requested_.load(std::memory_order_acquire); }

  // The window's wake-up (glfwPostEmptyEvent), set while the window exists.
  void attach(std::function<void()> wake);
  // Waits for a wake-up in progress, then never wakes again.
  void detach();

 private:
  std::atomic<bool> requested_{false};
  std::mutex mutex_;
  std::function<void()> wake_;
};

}  // namespace quorvil::ui
