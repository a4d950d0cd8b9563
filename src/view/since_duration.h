// The pod pane's history field: how many seconds of logs a new live tab loads, shown
// and typed as a short duration such as "1d 2h 30m" (days, hours, minutes).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quorvil {

inline constexpr std::int64_t kSinceMin = 60;         // one minute
inline constexpr std::int64_t kSinceMax = 2'678'400;  // 31 days
inline constexpr std::int64_t kSinceStart = 1800;     // a new pane's value
inline constexpr double kSinceDragSpeed = 60;         // seconds per point dragged
inline constexpr std::string_view kSinceHoverText = "The duration since logs should be loaded";

// Whole days, hours and minutes of the duration, each only when not zero, joined by one
// space ("1d 2h 1m", "2h", "31d"). Seconds are dropped: under a minute, and any negative
// duration, give the empty text. Also the pod table's "Age".
std::string format_since(std::chrono::nanoseconds duration);
std::string format_since_seconds(std::int64_t seconds);

// The field works on a floating copy of the seconds: truncated toward zero, a value that
// is not a number counts 0, values beyond the 64-bit range are held at its limits.
std::int64_t since_from_field_value(double value);
std::string format_since_value(double value);

std::int64_t clamp_since(std::int64_t seconds);

// Typed text: parts "<digits>d", "<digits>h", "<digits>m", each at most once and in
// that order, with or without spaces between them ("1d 2h 30m", "1d2h", "90m");
// spaces around the whole text are ignored. Sums too large to hold are held at the
// 64-bit limit. Anything else (empty text, a number without unit, "1.5h", "2h 1d") is an
// error, so the field keeps its value instead of falling to one minute.
Result<std::int64_t> parse_since(std::string_view text);

// parse_since clamped to kSinceMin..kSinceMax: what the field stores.
Result<std::int64_t> parse_since_field(std::string_view text);

}  // namespace quorvil
