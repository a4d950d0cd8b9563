// The queued keys and characters handed to the toolkit: one step of the queue
// per frame, written into the toolkit's input state before the frame starts.
// The window feeds it from its own callbacks; the headless test driver feeds
// the same queue, so tests see what the program sees.
#pragma once

#include <imgui.h>

#include "view/key_queue.h"

namespace quorvil::ui {

// Call between the platform backend's new frame and ImGui::NewFrame.
void feed_queued_keys(KeyQueue& queue, ImGuiIO& io);

}  // namespace quorvil::ui
