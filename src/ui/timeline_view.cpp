// Index: empty state, draw_timeline.
#include "ui/timeline_view.h"

#include <imgui.h>

#include <chrono>
#include <string_view>

#include "ui/bar_plot.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"
#include "view/timeline_axis.h"

namespace quorvil::ui {
namespace {

constexpr float kPlotHeight = 160;
constexpr double kMinXSpan = 10;  // seconds: the narrowest a drag zooms the time axis
constexpr double kMinYSpan = 1;   // hits

// Reads the host's clock, so a driver that supplies its own clock also controls the pacing below;
// without a host it falls back to the steady clock.
UiTime now_of_host() {
  const UiHost* host = UiHost::current();
  return host != nullptr ? host->now() : std::chrono::steady_clock::now();
}

// [SECTION] empty state

void centred_line(std::string_view t, bool as_heading) {
  const UiHost* host = UiHost::current();
  ImFont* font = host != nullptr
                     ? host->fonts().get(as_heading ? FontRole::Heading : FontRole::Body)
                     : nullptr;
  float width = 0;
  {
    // The width has to be measured in the font the line is drawn with, as a heading and a body
    // line of the same text differ in width; the guard ends before the cursor moves.
    FontGuard f(font);
    width = ImGui::CalcTextSize(t.data(), t.data() + t.size()).x;
  }
  const float avail = ImGui::GetContentRegionAvail().x;
  // Half of the spare width goes to the left: with 300 pixels available and a text of 100, the
  // cursor moves by 100. A text wider than the space stays at the left edge, since the shift would
  // be negative.
  if (avail > width) ImGui::SetCursorPosX(ImGui::GetCursorPosX() + (avail - width) / 2);
  if (as_heading) {
    heading(t);
  } else {
    text(t);
  }
}

void draw_empty_state() {
  ImGui::Separator();
  centred_line("No data to display.", true);
  centred_line("Search results will be displayed here.", false);
  ImGui::Separator();
}

}  // namespace

// [SECTION] draw_timeline

std::optional<DateTime> draw_timeline(TimelineState& state, const std::shared_ptr<SearchSvc>& svc) {
  ImGui::Dummy({0, pt(4)});
  if (!svc) return std::nullopt;
  const UiTime start = now_of_host();
  bool copied = false;
  // The pacer is asked first, so that in a frame where no copy is due the read lock is not taken
  // at all.
  if (state.refresh_pacer.due(start)) {
    // The reader lives until the end of this block, so the version and the counts come from the
    // same locked state and the lock is gone before anything is drawn.
    const SearchSvc::Reader r = svc->read();
    copied = state.cache.refresh(svc, r.version(), *r);
  }
  // Judged by the cached copy and not by the service, so the chart stays up in the frames between
  // two copies.
  if (state.cache.data().series.empty()) {
    draw_empty_state();
    return std::nullopt;
  }

  BarPlotSettings settings;
  settings.id = "Timeline";
  settings.height = pt(kPlotHeight);
  settings.auto_x = state.cache.auto_bounds().x;
  settings.auto_y = state.cache.auto_bounds().y;
  settings.x_axis = {timeline_x_marks, timeline_x_label, kMinXSpan};
  settings.y_axis = {timeline_y_marks,
                     [](double value, AxisRange /*visible*/) { return timeline_y_label(value); },
                     kMinYSpan};
  settings.background = palette().dark ? IM_COL32(0, 0, 0, 255) : IM_COL32(255, 255, 255, 255);
  settings.hover_label = [](double x, double /*y*/) { return timeline_hover_label(x); };
  // A merged bar stands for the minute with the most hits of its run: it is named by that
  // minute.
  settings.bar_label = [](const TimelineSeries& series, const TimelineBar& bar) {
    return timeline_bar_label(series.name, bar.value, static_cast<double>(bar.minute));
  };
  // The return type is spelled out because a deduced one would drop the reference and copy the
  // whole chart on each call. The state is captured by reference, so the settings must not outlive
  // this call.
  settings.chart = [&state](AxisRange visible_x, double plot_pixels) -> const TimelineChart& {
    return state.cache.chart(visible_x, plot_pixels);
  };
  const BarPlotResult result = draw_bar_plot(settings, state.plot);
  // What a copy costs includes building the bars from it, which the plot just did.
  if (copied) state.refresh_pacer.ran(start, now_of_host());
  ImGui::Separator();
  // Tests whether there was a click, not its value: a click at x = 0 still counts.
  if (!result.clicked_x) return std::nullopt;
  return timeline_click_time(*result.clicked_x);
}

}  // namespace quorvil::ui
