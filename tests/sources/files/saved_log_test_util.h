// Helpers of the saved-file tests: a temporary folder, whole-file reads and
// writes, a log capture, and log lines built from a few parts.
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "core/uuid.h"
#include "model/date_time.h"
#include "model/log_line.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

// Binary mode keeps line ends as they are on disk. A file that cannot be opened gives an empty
// string, the same as an empty file.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Appending extends the same file, so a reader already open on it sees the growth. The stream
// closes on return, which puts the bytes in place before the next read.
inline void write_file(const std::filesystem::path& path, const std::string& bytes,
                       bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << bytes;
}

// The text must be a valid time, because the parse result is dereferenced unchecked.
inline DateTime at(const char* rfc3339) {
  return *parse_rfc3339(rfc3339);
}

inline LineRef line(std::string raw, std::optional<DateTime> time = std::nullopt,
                    CustomFields fields = {}, uint64_t id = 0) {
  LineParts parts;
  // The time and its ordering key are set together or not at all, so the two cannot disagree.
  if (time) {
    parts.timestamp = time;
    parts.timestamp_ns = ordering_key(*time);
  }
  parts.raw = raw;
  parts.line_id = LineId(id);
  parts.custom_fields = std::move(fields);
  return make_log_line(std::move(parts));
}

inline CustomFields fields_from_json(const char* json) {
  return CustomFields::from_json(nlohmann::json::parse(json));
}

}  // namespace quorvil::testing
