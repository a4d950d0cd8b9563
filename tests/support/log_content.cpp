/*
 * Builds log text and cuts it into timed steps for a scripted stream. Instants become fixed-width
 * UTC stamps, the stamps head the lines, and joined lines form a body that is split by size or at
 * chosen offsets. The functions share no state, so each can be used alone.
 */
#include "support/log_content.h"

#include <fmt/format.h>

#include <ctime>

namespace quorvil::testing {

std::int64_t unix_nanos_now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Expects an instant at or after the epoch, since a negative one would leave a negative remainder.
// The remainder is padded to nine digits: 1 nanosecond prints as ".000000001".
std::string kube_timestamp(std::int64_t unix_nanos) {
  const std::time_t seconds = static_cast<std::time_t>(unix_nanos / 1'000'000'000);
  const auto fraction = unix_nanos % 1'000'000'000;
  std::tm tm{};
  gmtime_r(&seconds, &tm);
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:09}Z", tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

std::string timestamped(std::int64_t unix_nanos, std::string_view text) {
  std::string out = kube_timestamp(unix_nanos);
  out += ' ';
  out += text;
  return out;
}

std::vector<std::string> numbered_lines(std::int64_t start_nanos, std::int64_t step_nanos,
                                        int first, int count, std::string_view prefix) {
  std::vector<std::string> out;
  out.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    out.push_back(
        timestamped(start_nanos + step_nanos * i, fmt::format("{} {}", prefix, first + i)));
  }
  return out;
}

std::string join_lines(const std::vector<std::string>& lines, std::string_view eol,
                       bool final_eol) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    out += lines[i];
    if (i + 1 < lines.size() || final_eol) out += eol;
  }
  return out;
}

std::vector<StreamStep> chunked(std::string_view body, std::size_t chunk_bytes,
                                std::chrono::milliseconds delay) {
  std::vector<StreamStep> steps;
  // Ten bytes in chunks of 4 give 4, 4 and 2. The size must be above zero for the loop to advance,
  // and an empty body gives no steps.
  for (std::size_t at = 0; at < body.size(); at += chunk_bytes) {
    steps.push_back({delay, std::string(body.substr(at, chunk_bytes))});
  }
  return steps;
}

std::vector<StreamStep> split_at(std::string_view body, const std::vector<std::size_t>& offsets,
                                 std::chrono::milliseconds delay) {
  std::vector<StreamStep> steps;
  std::size_t from = 0;
  for (const std::size_t cut : offsets) {
    // Offsets count from the start of the body, not from the last cut: "abcdef" at 2 and 4 gives
    // "ab", "cd", "ef". A repeated offset gives an empty step.
    steps.push_back({delay, std::string(body.substr(from, cut - from))});
    from = cut;
  }
  steps.push_back({delay, std::string(body.substr(from))});
  return steps;
}

}  // namespace quorvil::testing
