// Lines, stores and searches for the view layer's tests.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "model/date_time.h"
#include "model/line_store.h"
#include "model/search_svc.h"

namespace quorvil::testing {

// The text must parse, since the result is unwrapped without a check.
inline DateTime at(const char* rfc3339) {
  return parse_rfc3339(rfc3339).value();
}

struct LineInit {
  std::uint64_t id = 0;
  std::string raw = "line";
  std::optional<DateTime> time;
  SearchRefs searches;
};

inline LineRef make_line(LineInit init) {
  LineParts parts;
  parts.line_id = LineId(init.id);
  parts.raw = init.raw;
  // Both time fields are filled from the same value or both left alone, so a line never carries a
  // timestamp that disagrees with its nanoseconds.
  if (init.time) {
    parts.timestamp = init.time;
    parts.timestamp_ns = init.time->unix_nanos();
  }
  // An empty list leaves the pointer as LineParts made it, rather than pointing at an empty list.
  if (!init.searches.empty()) {
    parts.searches = std::make_shared<const SearchRefs>(std::move(init.searches));
  }
  return make_log_line(std::move(parts));
}

inline LineRef make_line(std::uint64_t id, std::string raw = "line") {
  return make_line(LineInit{id, std::move(raw), std::nullopt, {}});
}

// Lines with ids 1..count appended to a new all-lines store, so line i+1 sits at row i.
inline std::shared_ptr<AllLinesStore> store_with_lines(std::size_t count) {
  auto store = AllLinesStore::make();
  for (std::size_t i = 0; i < count; ++i) insert_line(*store, make_line(i + 1));
  return store;
}

inline std::shared_ptr<ActiveSearch> make_search(std::string_view pattern, std::string name,
                                                 Rgba color) {
  // The counter is shared by all callers in the process and supplies the id's first byte, starting
  // at 1. Being eight bits wide, it wraps: the 257th search would get the first one's id again, so
  // one test program should make no more than 256.
  static std::uint8_t serial = 0;
  Uuid id{};
  id.data[0] = ++serial;
  return std::make_shared<ActiveSearch>(Regex::compile(pattern).value(), id,
                                        SearchLabel{std::move(name), U'\u23FA', color});
}

}  // namespace quorvil::testing
