#include "view/key_queue.h"

namespace quorvil {
namespace {

// Window-system key codes of the modifier keys (left, right).
constexpr int kLeftShift = 340, kLeftCtrl = 341, kLeftAlt = 342, kLeftSuper = 343;
constexpr int kRightShift = 344, kRightCtrl = 345, kRightAlt = 346, kRightSuper = 347;

bool is_modifier(int key) {
  return key >= kLeftShift && key <= kRightSuper;
}

}  // namespace

void KeyQueue::push_key(int key, KeyAction action, int mods) {
  events_.push_back({false, key, action, mods, 0});
}

void KeyQueue::push_char(unsigned codepoint) {
  events_.push_back({true, -1, KeyAction::Release, 0, codepoint});
}

void KeyQueue::apply_next(KeyboardState& state, std::vector<unsigned>& chars) {
  if (!events_.empty() && events_.front().is_char) {
    while (!events_.empty() && events_.front().is_char) {
      chars.push_back(events_.front().codepoint);
      events_.pop_front();
    }
    return;
  }
  while (!events_.empty()) {
    const Event e = events_.front();
    events_.pop_front();
    if (e.key < 0 || static_cast<std::size_t>(e.key) >= state.down.size()) continue;
    apply_key(e, state);
    return;
  }
}

void KeyQueue::apply_key(const Event& e, KeyboardState& state) const {
  const auto k = static_cast<std::size_t>(e.key);
  const bool press = e.action != KeyAction::Release;
  state.down[k] = press;
  // The toolkit sees a press when a key's time down starts again from zero;
  // an autorepeat or a press whose release went missing must count too.
  if (press && k < state.down_duration.size()) state.down_duration[k] = -1.0f;

  const auto held = [&](int left, int right) {
    return state.down[static_cast<std::size_t>(left)] ||
           state.down[static_cast<std::size_t>(right)];
  };
  const bool in_range = state.down.size() > static_cast<std::size_t>(kRightSuper);
  // The modifier keys' own transitions say whether a modifier is held; the
  // flags sent with another key also cover a modifier pressed before the
  // window had the focus.
  const int with = is_modifier(e.key) ? 0 : e.mods;
  state.ctrl = (in_range && held(kLeftCtrl, kRightCtrl)) || (with & kModCtrl) != 0;
  state.shift = (in_range && held(kLeftShift, kRightShift)) || (with & kModShift) != 0;
  state.alt = (in_range && held(kLeftAlt, kRightAlt)) || (with & kModAlt) != 0;
  state.super = (in_range && held(kLeftSuper, kRightSuper)) || (with & kModSuper) != 0;
}

}  // namespace quorvil
