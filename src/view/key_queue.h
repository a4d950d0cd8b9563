// Key transitions and typed characters kept in the order the window received
// them, handed to the toolkit one step per frame. The toolkit reads its key
// state once per frame: two presses of one key between frames would count
// once, and a press released before the frame would not count at all. Typed
// characters wait in the same queue, so a character typed after a BackSpace
// reaches a text field after the BackSpace has been applied.
#pragma once

#include <cstddef>
#include <deque>
#include <span>
#include <vector>

namespace quorvil {

enum class KeyAction { Release, Press, Repeat };

// Modifier bits as the window system reports them with each key.
inline constexpr int kModShift = 0x1;
inline constexpr int kModCtrl = 0x2;
inline constexpr int kModAlt = 0x4;
inline constexpr int kModSuper = 0x8;

// The toolkit's keyboard state, indexed by key code: which keys are down, and
// for how long (a negative time means "up before this frame", so the next frame
// counts the key as just pressed).
struct KeyboardState {
  std::span<bool> down;
  std::span<float> down_duration;
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;
};

class KeyQueue {
 public:
  // From the window's callbacks, in the order they arrive.
  void push_key(int key, KeyAction action, int mods);
  void push_char(unsigned codepoint);

  bool empty() const { return events_.empty(); }
  std::size_t size() const { return events_.size(); }

  // One frame's share, before the frame starts: the next key transition (with
  // the modifiers that came with it), or the run of characters at the front,
  // appended to `chars`. A repeat, or a press of a key already down, counts as
  // a fresh press. Keys outside the state are dropped.
  void apply_next(KeyboardState& state, std::vector<unsigned>& chars);

 private:
  struct Event {
    bool is_char = false;
    int key = -1;
    KeyAction action = KeyAction::Release;
    int mods = 0;
    unsigned codepoint = 0;
  };
  void apply_key(const Event& e, KeyboardState& state) const;

  std::deque<Event> events_;
};

}  // namespace quorvil
