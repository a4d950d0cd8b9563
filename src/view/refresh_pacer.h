// Spacing out copies of data that keeps changing. While lines arrive, a tab's facet
// counts and timelines change with every batch the processor handles; copying a large
// set (100,000 facet values, a month of minutes) under the tab's locks in every frame
// would hold the processor up and slow the window. The pacer lets a copy that took a
// while wait a few times as long before the next one, so copying takes at most a fixed
// share of the time, and small sets are copied in every frame.
#pragma once

#include <chrono>

#include "view/ui_clock.h"

namespace quorvil {

class RefreshPacer {
 public:
  // `share`: the most of the time copies may take (0 < share <= 1); `longest_wait`:
  // however long a copy took, the next one is allowed after this.
  RefreshPacer(double share, UiDuration longest_wait);
  // A fifth of the time, half a second at most.
  RefreshPacer() : RefreshPacer(0.2, std::chrono::milliseconds(500)) {}

  // Whether a copy may run now.
  bool due(UiTime now) const { return now >= next_; }
  // A copy started at `start` and ended at `end`.
  void ran(UiTime start, UiTime end);
  // The next copy may run at once (the data was dropped, or the user changed something
  // the copy must show).
  void reset() { next_ = UiTime{}; }

 private:
  double wait_per_busy_;
  UiDuration longest_wait_;
  UiTime next_{};
};

}  // namespace quorvil
