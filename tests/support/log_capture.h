// Records the program's log records while it lives, for tests that check them.
#pragma once

#include <spdlog/sinks/base_sink.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/logging.h"

namespace quorvil::testing {

// Owns copies of its strings, because the views in a spdlog message are only good during the
// logging call. `target` is the logger's name.
struct CapturedRecord {
  spdlog::level::level_enum level;
  std::string target;
  std::string message;
};

// Registers its sink on construction and removes it on destruction, so it sees only what is logged
// in between. Copying is off because a copy's destructor would remove the shared sink early.
class LogCapture {
 public:
  LogCapture() : sink_(std::make_shared<Sink>()) { logging::add_sink(sink_); }
  ~LogCapture() { logging::remove_sink(sink_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<CapturedRecord> records() const {
    std::lock_guard lock(sink_->records_mutex);
    return sink_->records;
  }
  // Every record in the program's record format, one per line.
  std::string text() const {
    std::lock_guard lock(sink_->records_mutex);
    return sink_->text;
  }
  bool has(const std::string& piece) const { return text().find(piece) != std::string::npos; }
  // Moves on by one character after each match, so overlapping matches count: "aa" is found twice
  // in "aaa". The search covers the whole formatted text, not just the messages.
  std::size_t count(const std::string& piece) const {
    const std::string t = text();
    std::size_t n = 0;
    for (auto at = t.find(piece); at != std::string::npos; at = t.find(piece, at + 1)) ++n;
    return n;
  }
  // The messages of one target, in order.
  std::vector<std::string> messages(const std::string& target) const {
    std::vector<std::string> out;
    for (const auto& r : records()) {
      if (r.target == target) out.push_back(r.message);
    }
    return out;
  }

 private:
  struct Sink : spdlog::sinks::base_sink<std::mutex> {
    // The base class holds its own mutex around sink_it_, but the readers in LogCapture do not
    // take that one. This second mutex keeps them from reading while a record is added.
    mutable std::mutex records_mutex;
    std::vector<CapturedRecord> records;
    std::string text;

   protected:
    void sink_it_(const spdlog::details::log_msg& msg) override {
      std::lock_guard lock(records_mutex);
      records.push_back({msg.level, std::string(msg.logger_name.data(), msg.logger_name.size()),
                         std::string(msg.payload.data(), msg.payload.size())});
      spdlog::memory_buf_t formatted;
      formatter_->format(msg, formatted);
      text.append(formatted.data(), formatted.size());
    }
    void flush_() override {}
  };
  std::shared_ptr<Sink> sink_;
};

}  // namespace quorvil::testing
