// The timeline of a log tab: above its table, for every minute that holds lines, a bar
// per search with the number of its hits in that minute, the searches stacked in their
// colours; a click on the chart hands back the time under the pointer, to which the log
// view then scrolls its table.
//
// The bars are built from a copy of the tab's per-minute counts that is taken, under the
// search service's read lock, only when the service changed (and while it keeps changing,
// no more often than the pacer allows); they are built again only when that copy or the
// width a bar needs changes (TimelineCache), never per frame, and no lock is held while
// the chart draws.
#pragma once

#include <memory>
#include <optional>

#include "model/date_time.h"
#include "model/search_svc.h"
#include "view/plot_axes.h"
#include "view/refresh_pacer.h"
#include "view/timeline_bars.h"

namespace quorvil::ui {

// What the timeline of one log view keeps between frames.
struct TimelineState {
  TimelineCache cache;
  RefreshPacer refresh_pacer;  // spaces the copies out while the counts keep changing
  PlotMemory plot;             // the plot's zoomed bounds and hidden legend entries, for the run
};

// Leaves 4 points of space, then, with a search service, draws the chart (or, when no
// search is active, "No data to display."). Returns the time under the pointer when the
// chart was clicked in this frame.
std::optional<DateTime> draw_timeline(TimelineState& state, const std::shared_ptr<SearchSvc>& svc);

}  // namespace quorvil::ui
