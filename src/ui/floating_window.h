// What every floating window of the program (About, Settings, the update notice, the
// custom-column dialog) does the same way: it first shows at its default placement,
// keeps its title bar inside the main window when either is resized or the zoom
// changes, and closes on Escape.
//
// Index: Area, Placement, Escape.
#pragma once

#include <imgui.h>

#include "ui/style.h"
#include "view/window_fit.h"

namespace quorvil::ui {

// [SECTION] Area

// The part of the display the floating windows share: all of it below the top that
// the host was given (the application's menu).
WindowBox floating_area();

// [SECTION] Placement

// Call right before Begin of the window titled `name` (its whole title, "###" part
// included). On first use the window takes `first` (fitted to the area; a side of size
// 0 is fitted to the content); from then on its position and size are kept so that its
// title bar stays inside the area.
void place_floating_window(const char* name, const Placement& first);

// A minimum size no larger than the area (a window may not be forced out of it).
ImVec2 fitted_min_size(ImVec2 wanted);

// [SECTION] Escape

// Call inside the window, right after Begin: Escape was pressed while the window (or
// one of its children) has the focus and no item is active. A text field being edited
// takes Escape for itself (it leaves the field); the next Escape closes the window.
bool escape_pressed_in_window();

}  // namespace quorvil::ui
