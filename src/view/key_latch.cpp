/*
 * Makes a key pressed since the last frame read as down, and lifts a quick tap again one frame
 * later.
 */
#include "view/key_latch.h"

namespace quorvil {

void KeyLatch::on_press(int key) {
  pressed_.insert(key);
  // A new press cancels the earlier release, so press, release, press leaves the key down after
  // the frame.
  released_.erase(key);
}

void KeyLatch::on_release(int key) {
  if (pressed_.count(key) != 0) released_.insert(key);
}

void KeyLatch::apply(std::span<bool> keys_down, const std::function<bool(int)>& held) {
  const auto in_range = [&](int key) {
    return key >= 0 && static_cast<std::size_t>(key) < keys_down.size();
  };
  for (int key : release_next_) {
    if (in_range(key) && pressed_.count(key) == 0 && !held(key))
      keys_down[static_cast<std::size_t>(key)] = false;
  }
  // Emptied before the loop below refills it for the next frame.
  release_next_.clear();
  for (int key : pressed_) {
    if (!in_range(key)) continue;
    keys_down[static_cast<std::size_t>(key)] = true;
    if (released_.count(key) != 0) release_next_.insert(key);
  }
  pressed_.clear();
  released_.clear();
}

}  // namespace quorvil
