// Index: feed_queued_keys.
#include "ui/key_input.h"

#include <vector>

namespace quorvil::ui {

// [SECTION] feed_queued_keys

void feed_queued_keys(KeyQueue& queue, ImGuiIO& io) {
  // With nothing queued, io stays as the backend's new frame left it.
  if (queue.empty()) return;
  KeyboardState state{io.KeysDown, io.KeysDownDuration, io.KeyCtrl,
                      io.KeyShift, io.KeyAlt,           io.KeySuper};
  std::vector<unsigned> chars;
  queue.apply_next(state, chars);
  // The step changes the modifiers in state, so they are copied back before its characters are
  // added in order.
  io.KeyCtrl = state.ctrl;
  io.KeyShift = state.shift;
  io.KeyAlt = state.alt;
  io.KeySuper = state.super;
  for (const unsigned c : chars) io.AddInputCharacter(c);
}

}  // namespace quorvil::ui
