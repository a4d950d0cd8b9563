/*
 * Places a demo container's lines in time: plan_demo_history fixes the window, start and line
 * count once, line_time derives each historical time from them, and draw_live_delay gives the
 * pauses that follow. Nothing here waits; the caller does.
 */
#include "sources/demo/demo_svc_schedule.h"

#include <algorithm>

namespace quorvil {

DateTime demo_now() {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  // The clock's nanoseconds always lie inside the supported years.
  return DateTime::from_unix_nanos(nanos).value_or(DateTime{});
}

DateTime DemoHistory::line_time(std::int64_t i) const {
  if (count <= 0) return start;
  const double fraction = static_cast<double>(i) / static_cast<double>(count);
  const auto offset = static_cast<std::int64_t>(static_cast<double>(since_seconds) * fraction);
  return DateTime{start.seconds + offset, start.nanosecond};
}

DemoHistory plan_demo_history(const DateTime& now, std::int64_t since_seconds) {
  static const std::int64_t earliest =
      DateTime::from_civil(CivilTime{DateTime::kMinYear, 1, 1, 0, 0, 0, 0})->seconds;
  DemoHistory h;
  // Clamping first keeps the start from falling before the earliest time and makes a negative
  // window empty.
  h.since_seconds =
      std::clamp<std::int64_t>(since_seconds, 0, std::max<std::int64_t>(0, now.seconds - earliest));
  h.start = DateTime{now.seconds - h.since_seconds, now.nanosecond};
  h.count = std::min(h.since_seconds / kDemoHistoryLineSpacing, kDemoHistoryMaxLines);
  return h;
}

std::chrono::milliseconds draw_live_delay(DemoRandom& rng) {
  return std::chrono::milliseconds(rng.uniform_int(kDemoLiveDelayMinMs, kDemoLiveDelayMaxMs));
}

}  // namespace quorvil
