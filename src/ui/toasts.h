// Draws the toast list in the window's top right corner, on the foreground
// layer above every window: newest at the bottom, each with a coloured mark of
// its kind. Asks for a frame at the end of the first toast to go.
#pragma once

#include "view/toast_list.h"

namespace quorvil::ui {

// Margin 8 x 8 from the corner, padding 10 x 10 inside a toast, 8 between toasts.
void draw_toasts(ToastList& toasts);

}  // namespace quorvil::ui
