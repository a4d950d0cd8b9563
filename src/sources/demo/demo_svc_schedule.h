// When a demo container's lines are due: the historical block spread over the
// requested window, then live lines at random intervals.
#pragma once

#include <chrono>
#include <cstdint>

#include "model/date_time.h"
#include "sources/demo/demo_svc_random.h"

namespace quorvil {

// A historical line per this many seconds of the window, at most the cap.
inline constexpr std::int64_t kDemoHistoryLineSpacing = 5;
inline constexpr std::int64_t kDemoHistoryMaxLines = 500;
// A live line comes n ms after the previous one, n in [min, max).
inline constexpr std::int64_t kDemoLiveDelayMinMs = 300;
inline constexpr std::int64_t kDemoLiveDelayMaxMs = 3000;

// The current time in UTC.
DateTime demo_now();

// The historical block of one container.
struct DemoHistory {
  DateTime start;                  // now minus the window
  std::int64_t since_seconds = 0;  // the window, in seconds
  std::int64_t count = 0;          // lines in the block

  // The time of line i (0 <= i < count): start plus since_seconds × (i ÷ count)
  // in double precision, quotient first, cut toward zero to whole seconds. So
  // the lines are about evenly spaced and a few land a second early.
  DateTime line_time(std::int64_t i) const;
};

// The block for a window of `since_seconds` ending at `now`: since_seconds ÷ 5
// lines (integer division), at most 500; none for a window under 5 seconds or
// a negative one. A window reaching before the year 0000 (the earliest time a
// line can carry) is shortened to begin there.
DemoHistory plan_demo_history(const DateTime& now, std::int64_t since_seconds);

// The pause before the next live line.
std::chrono::milliseconds draw_live_delay(DemoRandom& rng);

}  // namespace quorvil
