/*
 * Paints the current toasts straight onto ImGui's foreground draw list, without a window or items
 * of their own, so they take no layout space. Each toast is measured first, then its box, outline,
 * coloured mark and wrapped text are drawn from the same measures, and a running y places the next
 * one below it. The host, when there is one, is asked for a wake-up frame and gets each toast's
 * rectangle for its widget registry; without a host the toasts are still drawn.
 */
#include "ui/toasts.h"

#include <imgui.h>

#include "ui/fonts.h"
#include "ui/style.h"
#include "ui/ui_host.h"

namespace quorvil::ui {
namespace {

ImU32 kind_colour(ToastKind kind) {
  switch (kind) {
    case ToastKind::Info:
      return IM_COL32(70, 141, 198, 255);
    case ToastKind::Success:
      return IM_COL32(78, 173, 94, 255);
    case ToastKind::Warning:
      return IM_COL32(255, 136, 68, 255);
    case ToastKind::Error:
      return IM_COL32(233, 64, 64, 255);
  }
  // Reached only by a value outside the enumerators, which then looks like an info toast;
  // kind_word falls back the same way.
  return IM_COL32(70, 141, 198, 255);
}

// The word completes the registry kind, so an error toast is recorded as "toast_error".
const char* kind_word(ToastKind kind) {
  switch (kind) {
    case ToastKind::Info:
      return "info";
    case ToastKind::Success:
      return "success";
    case ToastKind::Warning:
      return "warning";
    case ToastKind::Error:
      return "error";
  }
  return "info";
}

}  // namespace

void draw_toasts(ToastList& toasts) {
  const auto& shown = toasts.current();
  UiHost* host = UiHost::current();
  if (host != nullptr) {
    // Without this an idle window would draw no frame when the toast's time is up, and the toast
    // would stay on screen until some other event.
    if (auto end = toasts.next_end()) host->request_frame_at(*end);
  }
  if (shown.empty()) return;

  ImDrawList* draw = ImGui::GetForegroundDrawList();
  const Palette& pal = palette();
  const float margin = pt(8), padding = pt(10), spacing = pt(8), mark = pt(4);
  const float max_text = pt(360);
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  float y = margin;
  ImFont* font = host != nullptr ? host->fonts().body : ImGui::GetFont();
  const float size = font->FontSize;
  for (const Toast& t : shown) {
    const char* begin = t.text.data();
    const char* end = begin + t.text.size();
    // The limit serves both as the maximum width and as the wrap width, so a long text grows
    // downwards in lines of at most 360 points.
    const ImVec2 text = font->CalcTextSizeA(size, max_text, max_text, begin, end);
    // From left to right: padding, mark, half a padding, text, padding. At a scale of 1 a text 100
    // wide gives 100 + 20 + 4 + 5 = 129.
    const float w = text.x + 2 * padding + mark + padding / 2;
    const float h = text.y + 2 * padding;
    const ImVec2 min{display.x - margin - w, y};
    const ImVec2 max{display.x - margin, y + h};
    draw->AddRectFilled(min, max, pal.window_fill, pt(4));
    draw->AddRect(min, max, pal.hovered_stroke, pt(4), 0, 1.0f);
    draw->AddRectFilled({min.x + padding, min.y + padding},
                        {min.x + padding + mark, max.y - padding}, kind_colour(t.kind), pt(2));
    // The x offset repeats the layout behind the width above, and the wrap width must equal the
    // one used for measuring, or the lines would break elsewhere and leave the box.
    draw->AddText(font, size, {min.x + padding + mark + padding / 2, min.y + padding}, pal.text,
                  begin, end, max_text);
    if (host != nullptr)
      host->registry().record(std::string("toast_") + kind_word(t.kind), t.text, min, max);
    y += h + spacing;
  }
}

}  // namespace quorvil::ui
