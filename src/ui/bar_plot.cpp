// Index: Geometry, Colours, Grid and ticks, Bars, Legend, draw_bar_plot.
#include "ui/bar_plot.h"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string_view>

#include "ui/cell_text.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/ui_host.h"

namespace quorvil::ui {
namespace {

// Reports a drawn piece to the current host's registry. Without a host, or with the registry
// disabled, it does nothing, so drawing never depends on it.
void record(std::string_view kind, std::string_view label, ImVec2 min, ImVec2 max,
            bool active = false) {
  if (UiHost* host = UiHost::current(); host != nullptr && host->registry().enabled()) {
    host->registry().record(kind, label, min, max, active);
  }
}

// [SECTION] Geometry

struct Box {
  ImVec2 min, max;
  float width() const { return max.x - min.x; }
  float height() const { return max.y - min.y; }
  // The low edges belong to the box and the high edges don't. A pointer on the edge shared by two
  // stacked legend rows is therefore in the lower row only, never in both.
  bool contains(ImVec2 p) const {
    return p.x >= min.x && p.x < max.x && p.y >= min.y && p.y < max.y;
  }
};

// The plot area with the y axis' strip on its left and the x axis' strip below it.
struct Geometry {
  // Both strips share an edge with `plot`. In a small window `plot` can come out with a negative
  // width or height, so draw_bar_plot tests it before using it.
  Box whole, plot, x_strip, y_strip;
};

// `legend_width`: the room the legend takes right of the plot area.
Geometry plot_geometry(ImVec2 origin, float width, float height, float legend_width = 0) {
  const float pad = pt(4);
  const float y_strip_width = pt(44);
  const float x_strip_height = ImGui::GetTextLineHeight() + pt(6);
  Geometry g;
  g.whole = {origin, {origin.x + width, origin.y + height}};
  // Everything else is placed from this box. If pt(4) gives 4 pixels and pt(44) gives 44, a width
  // of 400 without a legend leaves 400 - 44 - 4 = 352 pixels of plot. A legend of 100 brings that
  // down to 252.
  g.plot = {{origin.x + y_strip_width, origin.y + pad},
            {origin.x + width - pad - legend_width, origin.y + height - x_strip_height}};
  g.x_strip = {{g.plot.min.x, g.plot.max.y}, {g.plot.max.x, g.whole.max.y}};
  g.y_strip = {{origin.x, g.plot.min.y}, {g.plot.min.x, g.plot.max.y}};
  return g;
}

// An invisible button over `box` (ImGui aborts on an empty one); whether it is held.
bool strip_button(const char* id, const Box& box, ImGuiMouseCursor cursor) {
  ImGui::SetCursorScreenPos(box.min);
  ImGui::InvisibleButton(id, {std::max(box.width(), 1.0f), std::max(box.height(), 1.0f)});
  // The active test keeps the resize cursor while a drag that began on the strip carries the
  // pointer outside it.
  if (ImGui::IsItemHovered() || ImGui::IsItemActive()) ImGui::SetMouseCursor(cursor);
  return ImGui::IsItemActive();
}

struct Maps {
  AxisMap x, y;
};

Maps plot_maps(const Geometry& g, AxisRange x, AxisRange y) {
  // The last argument is false for x and true for y: y values grow upwards while screen pixels
  // grow downwards.
  return {AxisMap{x, g.plot.min.x, g.plot.max.x, false},
          AxisMap{y, g.plot.min.y, g.plot.max.y, true}};
}

// A value's pixel, kept near the plot area: a bar zoomed far beyond the edges must not
// reach float pixels too large to draw.
float to_screen(const AxisMap& map, double value) {
  const double margin = 16;
  // The clamp runs in double, before the cast to float. With a plot from 44 to 396, a bar edge at
  // pixel 1e9 becomes 412, still outside the plot, where the plot's clip rectangle hides it.
  return static_cast<float>(
      std::clamp(map.to_pixel(value), map.pixel_min - margin, map.pixel_max + margin));
}

// [SECTION] Colours

ImU32 with_alpha(ImU32 colour, float factor) {
  const auto a = static_cast<float>((colour >> IM_COL32_A_SHIFT) & 0xFF);
  // Alpha 255 with factor 0.5 gives 127.5, cut to 127. The clamp keeps a factor above 1 from
  // overflowing the alpha byte. The colour channels stay as they are.
  const auto scaled = static_cast<ImU32>(std::clamp(a * factor, 0.0f, 255.0f));
  return (colour & ~IM_COL32_A_MASK) | (scaled << IM_COL32_A_SHIFT);
}

// `colour` moved a share `t` towards white, for the bar under the pointer.
ImU32 lightened(ImU32 colour, float t) {
  ImVec4 c = ImGui::ColorConvertU32ToFloat4(colour);
  // Each channel covers the share `t` of its own distance to 1: 0.2 with `t` 0.35 becomes 0.2 +
  // 0.8 * 0.35 = 0.48. Alpha isn't touched.
  c.x += (1 - c.x) * t;
  c.y += (1 - c.y) * t;
  c.z += (1 - c.z) * t;
  return ImGui::ColorConvertFloat4ToU32(c);
}

// [SECTION] Grid and ticks

// The grid lines (inside the plot area) or the tick texts (in the axis' strip) of one
// axis; each fades in as its mark's weight spans enough pixels.
enum class AxisPart { Lines, Texts };

// Called twice per axis, because lines go under the bars and inside the plot's clip rectangle,
// while texts go into the strips outside it. Without a `marks` callback the axis has neither.
void draw_axis(ImDrawList& draw, const Geometry& g, const AxisMap& map, const BarPlotAxis& axis,
               bool vertical, AxisPart part) {
  if (!axis.marks) return;
  const double ppu = map.pixels_per_unit();
  const ImU32 line = ImGui::GetColorU32(ImGuiCol_Text, 0.35f);
  const double pixels = vertical ? g.plot.height() : g.plot.width();
  for (const GridMark& mark : axis.marks(map.range, pixels)) {
    const auto at = static_cast<float>(map.to_pixel(mark.value));
    const float lo = vertical ? g.plot.min.y : g.plot.min.x;
    const float hi = vertical ? g.plot.max.y : g.plot.max.x;
    // The slack of one pixel keeps a mark that lies on the plot's edge when rounding puts it just
    // outside.
    if (at < lo - 1 || at > hi + 1) continue;
    if (part == AxisPart::Lines) {
      // `weight * ppu` is the mark's weight in pixels: a weight of 60 at 0.5 pixels per unit spans
      // 30. Lines and texts turn it into opacity through separate functions, so a line can show
      // without its text.
      const double strength = grid_line_strength(mark.weight * ppu);
      if (strength <= 0) continue;
      const ImU32 colour = with_alpha(line, static_cast<float>(strength));
      if (vertical) {
        draw.AddLine({g.plot.min.x, at}, {g.plot.max.x, at}, colour);
      } else {
        draw.AddLine({at, g.plot.min.y}, {at, g.plot.max.y}, colour);
      }
      continue;
    }
    const double strength = tick_label_strength(mark.weight * ppu);
    if (strength <= 0 || !axis.label) continue;
    const std::string text = axis.label(mark.value, map.range);
    if (text.empty()) continue;
    const ImVec2 size = ImGui::CalcTextSize(text.data(), text.data() + text.size());
    // A y text ends 4 points left of the plot and is centred on its mark's height. An x text is
    // centred under its mark.
    const ImVec2 pos = vertical ? ImVec2{g.plot.min.x - pt(4) - size.x, at - size.y / 2}
                                : ImVec2{at - size.x / 2, g.plot.max.y + pt(3)};
    draw.AddText(pos, ImGui::GetColorU32(ImGuiCol_Text, static_cast<float>(strength)), text.data(),
                 text.data() + text.size());
    record(vertical ? "y_tick" : "x_tick", text, pos, {pos.x + size.x, pos.y + size.y});
  }
}

// [SECTION] Bars

struct BarHighlights {
  std::string_view series_name;  // hovered legend entry (empty: none)
  bool has_series = false;
  // Indices into one particular chart's series and bars, so it must be looked up in the same chart
  // that draw_bars receives.
  std::optional<TimelineBarHit> bar;  // under the pointer
};

// Needs each series' bars ordered by position with no bar's edges out of order, since it searches
// by right edge and stops by left edge. Later series are painted over earlier ones.
void draw_bars(ImDrawList& draw, const Maps& maps, const TimelineChart& chart,
               const PlotMemory& memory, const BarHighlights& highlights) {
  const ImU32 highlight_outline = ImGui::GetColorU32(ImGuiCol_Text);
  const AxisRange visible = maps.x.range;
  for (std::size_t s = 0; s < chart.series.size(); ++s) {
    const TimelineSeries& series = chart.series[s];
    // Bases are read from the chart, so skipping a series here doesn't move the bars of the
    // others.
    if (memory.hidden.count(series.name) != 0) continue;
    const ImU32 fill = to_imu32(series.color);
    const ImU32 zero_fill = to_imu32(timeline_zero_fill(series.color));
    const bool highlighted = highlights.has_series && series.name == highlights.series_name;
    // Only the bars that reach into the visible range.
    auto it = std::lower_bound(
        series.bars.begin(), series.bars.end(), visible.min,
        [](const TimelineBar& b, double v) { return b.position + b.width / 2 < v; });
    // Bars of width 60 at 0, 60 and 120 have right edges 30, 90 and 150. For a visible range of 40
    // to 100 the search starts at the second bar, and the third is still drawn because its left
    // edge, 90, is within the range.
    for (; it != series.bars.end() && it->position - it->width / 2 <= visible.max; ++it) {
      const TimelineBar& bar = *it;
      const auto index = static_cast<std::size_t>(it - series.bars.begin());
      const bool hovered =
          highlights.bar && highlights.bar->series == s && highlights.bar->bar == index;
      ImVec2 min{to_screen(maps.x, bar.position - bar.width / 2),
                 to_screen(maps.y, bar.base + bar.value)};
      ImVec2 max{to_screen(maps.x, bar.position + bar.width / 2), to_screen(maps.y, bar.base)};
      // A bar keeps at least a pixel of width, so merged bars never vanish.
      if (max.x - min.x < 1) max.x = min.x + 1;
      if (bar.counted) {
        draw.AddRectFilled(min, max, hovered ? lightened(fill, 0.35f) : fill);
      } else {
        // No hits: a faint fill and a 1 px outline in the search's colour, which at
        // height 0 is a line on top of the stack.
        draw.AddRectFilled(min, max, zero_fill);
        // Centred on the top edge, so it stays one pixel high even when the bar's own rectangle
        // has no height.
        draw.AddRectFilled({min.x, min.y - 0.5f}, {max.x, min.y + 0.5f}, fill);
      }
      if (highlighted || hovered) draw.AddRect(min, max, highlight_outline, 0, 0, pt(1.5f));
    }
  }
}

// [SECTION] Legend

struct LegendRow {
  // A copy, so the row's name stays valid for the string views that draw_bar_plot takes of it,
  // whatever happens to the chart.
  TimelineLegendEntry entry;
  Box box;
};

// The legend stands right of the plot area, never over the bars: as wide as its longest
// name up to a quarter of the plot's width (at most 160 points); a longer name is cut
// with an ellipsis and shown whole on hover.
float legend_width(const std::vector<TimelineLegendEntry>& entries, float width) {
  if (entries.empty()) return 0;
  const float pad = pt(4);
  const float swatch = ImGui::GetTextLineHeight() * 0.8f;
  float text_width = 0;
  for (const auto& e : entries) {
    text_width =
        std::max(text_width, ImGui::CalcTextSize(e.name.data(), e.name.data() + e.name.size()).x);
  }
  // The limit for the text is what remains after three pads and the swatch. With pads of 4, a
  // swatch of 12 and a width of 400, it is min(160, 100) - 24 = 76, and the whole legend is at
  // most 100. In a very narrow plot it stops at 0 instead of going negative.
  const float most = std::max(0.0f, std::min(pt(160), width * 0.25f) - (pad * 3 + swatch));
  return pad + swatch + pad + std::min(text_width, most) + pad;
}

std::vector<LegendRow> legend_layout(const Geometry& g,
                                     const std::vector<TimelineLegendEntry>& entries, Box& frame) {
  std::vector<LegendRow> rows;
  if (entries.empty()) return rows;
  const float line = ImGui::GetTextLineHeight();
  const float pad = pt(4);
  const float height = pad + static_cast<float>(entries.size()) * line + pad;
  // plot_geometry ended the plot one pad plus the legend's width before the right edge, so
  // starting a pad after the plot leaves exactly that width. With no entries `frame` is left
  // untouched.
  frame = {{g.plot.max.x + pad, g.plot.min.y}, {g.whole.max.x, g.plot.min.y + height}};
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const float top = frame.min.y + pad + static_cast<float>(i) * line;
    rows.push_back({entries[i], {{frame.min.x, top}, {frame.max.x, top + line}}});
  }
  return rows;
}

void draw_legend(ImDrawList& draw, const Box& frame, const std::vector<LegendRow>& rows,
                 const PlotMemory& memory, ImU32 background, std::string_view hovered) {
  if (rows.empty()) return;
  draw.AddRectFilled(frame.min, frame.max, background | IM_COL32_A_MASK);
  draw.AddRect(frame.min, frame.max, ImGui::GetColorU32(ImGuiCol_Border));
  const float line = ImGui::GetTextLineHeight();
  const float pad = pt(4);
  const float swatch = line * 0.8f;
  for (const LegendRow& row : rows) {
    const bool shown = memory.hidden.count(row.entry.name) == 0;
    const ImVec2 s_min{row.box.min.x + pad, row.box.min.y + (line - swatch) / 2};
    const ImVec2 s_max{s_min.x + swatch, s_min.y + swatch};
    // A hidden series keeps its row, only fainter, because a click on that row is what brings it
    // back.
    const float opacity = shown ? 1.0f : 0.35f;
    if (row.entry.name == hovered) {
      draw.AddRectFilled(row.box.min, row.box.max, ImGui::GetColorU32(ImGuiCol_HeaderHovered));
    }
    if (row.entry.color) {
      draw.AddRectFilled(s_min, s_max, with_alpha(to_imu32(*row.entry.color), opacity));
    } else {
      draw.AddRect(s_min, s_max, ImGui::GetColorU32(ImGuiCol_Text, opacity));
    }
    const std::string& name = row.entry.name;
    const float text_left = s_max.x + pad;
    const float text_right = row.box.max.x - pad;
    const float name_width = ImGui::CalcTextSize(name.data(), name.data() + name.size()).x;
    {
      // RenderTextEllipsis takes no colour and uses the current text style. The guard ends with
      // this block, so the tooltip below shows even a hidden name at full strength.
      StyleColorGuard colour(ImGuiCol_Text, ImGui::GetColorU32(ImGuiCol_Text, opacity));
      ImGui::RenderTextEllipsis(&draw, {text_left, row.box.min.y}, {text_right, row.box.max.y},
                                text_right, text_right, name.data(), name.data() + name.size(),
                                nullptr);
    }
    record("legend_entry", name, row.box.min, row.box.max, shown);
    // The same right limit as the ellipsis uses, so the tooltip appears just for names that were
    // cut.
    if (row.entry.name == hovered && text_left + name_width > text_right) {
      TooltipGuard tooltip;
      ImGui::TextUnformatted(name.data(), name.data() + name.size());
      record("legend_tooltip", name, row.box.min, row.box.max);
    }
  }
}

}  // namespace

// [SECTION] draw_bar_plot

BarPlotResult draw_bar_plot(const BarPlotSettings& settings, PlotMemory& memory) {
  BarPlotResult result;
  // Scopes the fixed button names below, so that two plots with different ids in one window don't
  // share their strips' drag state.
  IdGuard id(settings.id);
  const ImVec2 origin = ImGui::GetCursorScreenPos();
  const float width = ImGui::GetContentRegionAvail().x;
  const float height = settings.height;
  // Reads `memory` anew at each call. A drag or a double click changes it in mid-frame, and maps
  // made before that would show the old bounds.
  auto shown_x = [&] { return shown_bounds(memory.x, settings.auto_x, settings.x_axis.min_span); };
  auto shown_y = [&] { return shown_bounds(memory.y, settings.auto_y, settings.y_axis.min_span); };
  // The legend's names first, for the room it takes beside the plot area.
  std::vector<TimelineLegendEntry> entries;
  if (const Geometry first = plot_geometry(origin, width, height);
      first.plot.width() >= 1 && first.plot.height() >= 1) {
    // The legend's width depends on the chart's series, and the chart is asked for by plot width.
    // This first pass breaks the circle by using the width without a legend; the chart that gets
    // drawn is fetched again below.
    entries = timeline_legend(
        settings.chart(plot_maps(first, shown_x(), shown_y()).x.range, first.plot.width()));
  }
  const Geometry g = plot_geometry(origin, width, height, legend_width(entries, width));
  // Written as negated comparisons so that a NaN size also counts as no room. This return leaves
  // `memory.last_frame` as it was.
  if (!(g.plot.width() >= 1) || !(g.plot.height() >= 1)) {
    // No room for a plot area: keep the layout's place and draw nothing.
    ImGui::Dummy({std::max(width, 0.0f), height});
    return result;
  }
  const ImGuiIO& io = ImGui::GetIO();

  // Axis strips: dragging along one zooms that axis around the point pressed.
  if (strip_button("##y_axis", g.y_strip, ImGuiMouseCursor_ResizeNS) && io.MouseDelta.y != 0) {
    const Maps maps = plot_maps(g, shown_x(), shown_y());
    // The vertical movement is negated, so dragging up passes a positive amount, as dragging right
    // does for x.
    memory.y = zoom_axis_by_drag(maps.y.range, maps.y.to_value(io.MouseClickedPos[0].y),
                                 -io.MouseDelta.y, settings.y_axis.min_span);
  }
  // The button comes first in the condition because it must be submitted every frame. Without the
  // movement test, merely pressing the strip would store bounds in `memory` and the axis would
  // count as zoomed.
  if (strip_button("##x_axis", g.x_strip, ImGuiMouseCursor_ResizeEW) && io.MouseDelta.x != 0) {
    const Maps maps = plot_maps(g, shown_x(), shown_y());
    memory.x = zoom_axis_by_drag(maps.x.range, maps.x.to_value(io.MouseClickedPos[0].x),
                                 io.MouseDelta.x, settings.x_axis.min_span);
  }
  ImGui::SetCursorScreenPos(g.plot.min);
  ImGui::InvisibleButton("##plot_area", {g.plot.width(), g.plot.height()});
  // Must be asked right after the button, since ImGui answers for the last item submitted.
  const bool plot_hovered = ImGui::IsItemHovered();

  Maps maps = plot_maps(g, shown_x(), shown_y());
  // A pointer rather than a reference, because the double click below may switch to the chart of
  // other bounds.
  const TimelineChart* chart = &settings.chart(maps.x.range, g.plot.width());

  Box legend_frame;
  const std::vector<LegendRow> legend = legend_layout(g, timeline_legend(*chart), legend_frame);
  bool legend_hovered = false;
  if (!legend.empty()) {
    ImGui::SetCursorScreenPos(legend_frame.min);
    ImGui::InvisibleButton(
        "##legend", {std::max(legend_frame.width(), 1.0f), std::max(legend_frame.height(), 1.0f)});
    legend_hovered = ImGui::IsItemHovered();
  }
  const bool over_legend = legend_hovered;
  std::string_view hovered_entry;
  for (const LegendRow& row : legend) {
    if (legend_hovered && row.box.contains(io.MousePos)) hovered_entry = row.entry.name;
  }
  // The legend takes the click first, so a press on its padding neither toggles a series nor
  // reaches the plot. A toggle happens before drawing, so the bars follow in the same frame.
  if (legend_hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    if (!hovered_entry.empty()) toggle_hidden(memory, hovered_entry);
  } else if (plot_hovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    // The second press of a double click counts as a click too. Its x is still read through the
    // zoomed bounds, as the reset comes after.
    result.clicked_x = maps.x.to_value(io.MousePos.x);
  }
  if (plot_hovered && !over_legend && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left) &&
      (memory.x || memory.y)) {
    memory.x.reset();
    memory.y.reset();
    // Maps and chart are replaced together, so that hit test, bars and ticks of this frame all use
    // the automatic bounds.
    maps = plot_maps(g, shown_x(), shown_y());
    chart = &settings.chart(maps.x.range, g.plot.width());
  }

  BarHighlights highlights;
  highlights.series_name = hovered_entry;
  highlights.has_series = !hovered_entry.empty();
  const bool pointer_in_plot = plot_hovered && !over_legend;
  if (pointer_in_plot) {
    // Turns 3 points on screen into y units: 3 pixels at 0.5 pixels per unit are 6 units. The test
    // avoids dividing by zero.
    const double y_tolerance = maps.y.pixels_per_unit() > 0 ? pt(3) / maps.y.pixels_per_unit() : 0;
    highlights.bar = timeline_bar_at(*chart, maps.x.to_value(io.MousePos.x),
                                     maps.y.to_value(io.MousePos.y), y_tolerance, &memory.hidden);
  }

  ImDrawList& draw = *ImGui::GetWindowDrawList();
  {
    ClipRectGuard clip(g.whole.min, g.whole.max);
    draw.AddRectFilled(g.plot.min, g.plot.max, settings.background | IM_COL32_A_MASK);
    {
      // Cuts off the bars' clamped edges and the crosshair at the plot's border. Within it the
      // order is grid, bars, crosshair, each over the one before.
      ClipRectGuard plot_clip(g.plot.min, g.plot.max);
      draw_axis(draw, g, maps.x, settings.x_axis, false, AxisPart::Lines);
      draw_axis(draw, g, maps.y, settings.y_axis, true, AxisPart::Lines);
      draw_bars(draw, maps, *chart, memory, highlights);
      if (pointer_in_plot) {
        const ImU32 ruler = ImGui::GetColorU32(ImGuiCol_Text, 0.5f);
        draw.AddLine({io.MousePos.x, g.plot.min.y}, {io.MousePos.x, g.plot.max.y}, ruler);
        draw.AddLine({g.plot.min.x, io.MousePos.y}, {g.plot.max.x, io.MousePos.y}, ruler);
      }
    }
    draw.AddRect(g.plot.min, g.plot.max, ImGui::GetColorU32(ImGuiCol_Border));
    draw_axis(draw, g, maps.x, settings.x_axis, false, AxisPart::Texts);
    draw_axis(draw, g, maps.y, settings.y_axis, true, AxisPart::Texts);
    draw_legend(draw, legend_frame, legend, memory, settings.background, hovered_entry);
  }
  record("plot", settings.id, g.plot.min, g.plot.max);

  if (pointer_in_plot) {
    std::string tip;
    // A bar under the pointer wins over the general text. If there is no `bar_label` callback,
    // `hover_label` answers even over a bar.
    if (highlights.bar && settings.bar_label) {
      const TimelineSeries& series = chart->series[highlights.bar->series];
      tip = settings.bar_label(series, series.bars[highlights.bar->bar]);
    } else if (settings.hover_label) {
      tip = settings.hover_label(maps.x.to_value(io.MousePos.x), maps.y.to_value(io.MousePos.y));
    }
    if (!tip.empty()) {
      TooltipGuard tooltip;
      ImGui::TextUnformatted(tip.data(), tip.data() + tip.size());
      record("plot_tooltip", tip, io.MousePos, io.MousePos);
    }
  }

  // Saved after any drag or reset, so the pixels and ranges are those this frame was drawn with.
  memory.last_frame = PlotMemory::Frame{g.plot.min.x, g.plot.min.y, g.plot.max.x,
                                        g.plot.max.y, maps.x.range, maps.y.range};
  // The plot's place in the layout.
  ImGui::SetCursorScreenPos(origin);
  // The buttons above moved the layout cursor. One item over the whole area makes the next widget
  // start below the plot, whatever was submitted inside it.
  ImGui::Dummy({width, height});
  return result;
}

}  // namespace quorvil::ui
