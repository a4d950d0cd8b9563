// Log bodies for tests of live streams: timestamped lines as the API server
// writes them, line ends, and the ways a body can be cut into chunks.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/fake_api_server.h"

namespace quorvil::testing {

// Nanoseconds since the epoch for "now", for logs whose since-windows matter.
std::int64_t unix_nanos_now();

// "2024-05-01T10:00:00.000000001Z": the API server's fixed nine-digit form.
std::string kube_timestamp(std::int64_t unix_nanos);

// A line as a log request with timestamps delivers it: timestamp, blank, text.
std::string timestamped(std::int64_t unix_nanos, std::string_view text);

// `count` lines "<prefix> <n>" for n = first, first + 1, ..., the first at
// `start_nanos`, each `step_nanos` after the one before.
std::vector<std::string> numbered_lines(std::int64_t start_nanos, std::int64_t step_nanos,
                                        int first, int count, std::string_view prefix);

// The lines joined by `eol`, with `eol` after the last one too when `final_eol`.
std::string join_lines(const std::vector<std::string>& lines, std::string_view eol = "\n",
                       bool final_eol = true);

// The body cut into chunks of `chunk_bytes` (the last may be shorter), each
// sent `delay` after the one before; cuts fall anywhere, inside characters too.
std::vector<StreamStep> chunked(std::string_view body, std::size_t chunk_bytes,
                                std::chrono::milliseconds delay = std::chrono::milliseconds(0));

// The body cut at the given byte offsets (ascending).
std::vector<StreamStep> split_at(std::string_view body, const std::vector<std::size_t>& offsets,
                                 std::chrono::milliseconds delay = std::chrono::milliseconds(0));

}  // namespace quorvil::testing
