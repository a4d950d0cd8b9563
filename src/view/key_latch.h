// Key presses kept until a frame has seen them. Between two frames the window
// may take a press and the release of the same key in one event pump (a quick
// tap, a shortcut typed by a tool); the toolkit's key state would then never
// show the key down. The latch holds such a key down for exactly one frame.
//
// Index: KeyLatch.
#pragma once

#include <functional>
#include <set>
#include <span>

namespace quorvil {

class KeyLatch {
 public:
  // From the window's key callback.
  void on_press(int key);
  void on_release(int key);

  // Before a frame, on the toolkit's key state (indexed by key code): keys
  // pressed since the last frame are down; keys held down last frame for a
  // quick tap go up now unless `held` says they are down again.
  void apply(std::span<bool> keys_down, const std::function<bool(int)>& held);

 private:
  std::set<int> pressed_;       // since the last frame
  std::set<int> released_;      // of those, released again before the frame
  std::set<int> release_next_;  // held down for the last frame only
};

}  // namespace quorvil
