// Where a floating window (About, Settings, a dialog) may stand in the main window:
// its whole title bar inside the area the floating windows share, so that its title
// and close button stay in reach whatever size either window takes.
//
// Index: WindowBox, fit_window.
#pragma once

namespace quorvil {

// [SECTION] WindowBox

// A rectangle in pixels: top-left corner and size.
struct WindowBox {
  float x = 0;
  float y = 0;
  float width = 0;
  float height = 0;

  float right() const { return x + width; }
  float bottom() const { return y + height; }
  bool operator==(const WindowBox&) const = default;
};

// [SECTION] fit_window

// `window` moved and shrunk as little as needed so that it is no wider and no taller
// than `area` and its title bar (the top `title_height` pixels) lies wholly inside
// it. The body may still reach below the area's bottom when the user drags it there.
WindowBox fit_window(const WindowBox& window, const WindowBox& area, float title_height);

}  // namespace quorvil
