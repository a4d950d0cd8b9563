// The sideways scroll of a strip of tabs that holds more tabs than it can show.
//
// Index: scroll_to_show.
#pragma once

namespace quorvil {

// [SECTION] scroll_to_show

// The strip's scroll (pixels from its start) that shows the tab spanning [left, right)
// (positions from the strip's start, unscrolled) with the least change from `scroll`:
// the whole tab, or its left part when it is wider than the strip. The result stays
// within 0..max_scroll.
float scroll_to_show(float scroll, float left, float right, float strip_width, float max_scroll);

}  // namespace quorvil
