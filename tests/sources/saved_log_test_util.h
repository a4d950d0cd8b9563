// Helpers of the saved-file tests: a temporary folder, whole-file reads and
// writes, a log capture, and log lines built from a few parts.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "core/uuid.h"
#include "model/log_line.h"
#include "model/util.h"

namespace quorvil::testing {

// A folder of its own for each object: the random UUID in the name keeps tests that run at the
// same time apart.
class TempDir {
 public:
  TempDir()
      : path_(std::filesystem::temp_directory_path() /
              ("quorvil-saved-" + uuid_text(new_uuid_v4()))) {
    std::filesystem::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    // A test may have taken rights from the folder, and its entries could then not be deleted, so
    // the owner's rights are added back first. Both calls report through ec, so a failure is
    // dropped and not thrown out of the destructor.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      out.push_back(e.path().filename().string());
    }
    // directory_iterator promises no order, so the names are sorted before a test compares them.
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

// Binary mode keeps line ends as they are. A file that cannot be opened reads as an empty string,
// the same as an empty file.
inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// Replaces the content unless append is set. The stream closes on return, so the next reader finds
// the bytes in the file.
inline void write_file(const std::filesystem::path& path, const std::string& bytes,
                       bool append = false) {
  std::ofstream out(path, std::ios::binary | (append ? std::ios::app : std::ios::trunc));
  out << bytes;
}

// Every record of every target while alive, in the program's record format
// ("... WARN [quorvil::kube_svc] file:line: text").
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    logging::add_sink(sink_);
  }
  ~LogCapture() { logging::remove_sink(sink_); }
  std::string text() const {
    sink_->flush();
    return out_.str();
  }
  bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }
  std::size_t count(const std::string& piece) const {
    const std::string t = text();
    std::size_t n = 0;
    // Moves on by one character, so overlapping finds count: "aa" is found twice in "aaa".
    for (auto at = t.find(piece); at != std::string::npos; at = t.find(piece, at + 1)) ++n;
    return n;
  }

 private:
  // Declared before sink_, which writes into it by reference: it is built first and destroyed
  // last.
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// The text must be valid RFC 3339, since the result is dereferenced unchecked.
inline DateTime at(const char* rfc3339) {
  return *parse_rfc3339(rfc3339);
}

inline LineRef line(std::string raw, std::optional<DateTime> time = std::nullopt,
                    CustomFields fields = {}, uint64_t id = 0) {
  LineParts parts;
  // Both time fields are set from the same value or both left at their defaults, so the ordering
  // key never disagrees with the timestamp.
  if (time) {
    parts.timestamp = time;
    parts.timestamp_ns = ordering_key(*time);
  }
  parts.raw = raw;
  parts.line_id = id;
  parts.custom_fields = std::move(fields);
  return make_log_line(std::move(parts));
}

inline CustomFields fields_from_json(const char* json) {
  return CustomFields::from_json(nlohmann::json::parse(json));
}

}  // namespace quorvil::testing
