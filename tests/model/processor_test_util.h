// Helpers for the search service and processor tests: log capture, searches, a tab's
// shared state, incoming lines.
#pragma once

#include <spdlog/sinks/ostream_sink.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/logging.h"
#include "core/regex.h"
#include "core/uuid.h"
#include "model/line_store.h"
#include "model/processor_message.h"
#include "model/search_svc.h"

namespace quorvil::testing {

// Every record made while alive, formatted as in the log file.
class LogCapture {
 public:
  // The sink holds a reference to out_ and writes into it, so records logged before this point are
  // not captured.
  LogCapture() : sink_(std::make_shared<spdlog::sinks::ostream_sink_mt>(out_)) {
    logging::add_sink(sink_);
  }
  // Unregistering comes first, while out_ still exists, so logging does not keep a sink whose
  // stream is gone.
  ~LogCapture() { logging::remove_sink(sink_); }
  // A copy would share a sink that writes to the other object's stream, and both destructors would
  // remove it.
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string text() const {
    sink_->flush();
    return out_.str();
  }
  bool contains(std::string_view s) const { return text().find(s) != std::string::npos; }
  // Counts matches that do not overlap, since each search resumes after the previous match: "aa"
  // occurs twice in "aaaa". The argument must not be empty, because its length is the step.
  std::size_t count(std::string_view s) const {
    const std::string t = text();
    std::size_t n = 0;
    for (std::size_t p = t.find(s); p != std::string::npos; p = t.find(s, p + s.size())) ++n;
    return n;
  }

 private:
  // Must stay declared before sink_, which is built from a reference to it and is destroyed first.
  std::ostringstream out_;
  std::shared_ptr<spdlog::sinks::ostream_sink_mt> sink_;
};

// Throws when the pattern does not compile, so a mistyped one ends the test with the regex error.
// Pass an id when a test has to know it beforehand; otherwise each call gets a new one.
inline std::shared_ptr<ActiveSearch> make_search(std::string_view pattern,
                                                 std::string name = "search",
                                                 std::optional<Uuid> id = std::nullopt) {
  auto regex = Regex::compile(pattern);
  if (!regex) throw std::runtime_error(regex.error().message());
  return std::make_shared<ActiveSearch>(std::move(regex).value(), id ? *id : new_uuid_v4(),
                                        SearchLabel{std::move(name), U'\u23FA', Rgba{1, 2, 3}});
}

// A tab's shared state as the stream set-up makes it.
struct Tab {
  std::shared_ptr<AllLinesStore> all = AllLinesStore::make();
  std::shared_ptr<FilteredStore> filtered = FilteredStore::make();
  std::shared_ptr<SearchSvc> svc;
  ProcessorSender sender;
  ProcessorReceiver receiver;

  explicit Tab(std::vector<std::shared_ptr<ActiveSearch>> searches = {},
               std::size_t capacity = kProcessorChannelCapacity) {
    auto [tx, rx] = make_processor_channel(capacity);
    // The service is given tx before the move below empties it, so this order matters.
    svc = SearchSvc::create(tx, std::move(searches));
    sender = std::move(tx);
    receiver = std::move(rx);
  }

  // Copies the text into owned strings, so the result stays usable after the store changes.
  std::vector<std::string> contents() const {
    std::vector<std::string> out;
    for (const LineRef& l : all->read()) out.emplace_back(l->content());
    return out;
  }
  std::vector<std::string> filtered_contents() const {
    std::vector<std::string> out;
    for (const LineRef& l : filtered->read()) out.emplace_back(l->content());
    return out;
  }
  // Looks up by the search's id, not its pattern. An id with no entry gives an empty list, the
  // same as an entry without lines.
  std::vector<std::string> match_contents(const ActiveSearch& s) const {
    std::vector<std::string> out;
    // Held in a local because the iterator points into the data it gives access to.
    const auto r = svc->read();
    const auto it = r->matches.find(s.id);
    if (it == r->matches.end()) return out;
    for (const LineRef& l : it->second) out.emplace_back(l->content());
    return out;
  }
};

inline CustomFields pod_fields(std::string_view pod, std::string_view container) {
  return CustomFields::from_members(
      {{"Pod", FieldValue::string(pod)}, {"Container", FieldValue::string(container)}});
}

// Without a timestamp argument the message carries none, even if the text begins with one.
inline ProcessorMessage new_line(std::string text, std::optional<CustomFields> extra = {},
                                 std::optional<DateTime> timestamp = {}) {
  return ProcessorMessage::NewLine{IncomingLine{std::move(text), std::move(extra), timestamp}};
}

// A live line "<2024-05-01T10:mm:ss.000000000Z> text" of a pod and container.
inline ProcessorMessage live_line(int minute, int second, std::string text,
                                  std::string_view pod = "pod-a",
                                  std::string_view container = "app") {
  // The prefix takes 31 characters and a terminator for two-digit values. Minute 3, second 7 and
  // text "hi" give "2024-05-01T10:03:07.000000000Z hi". Values are padded but not checked, so keep
  // both within 0 to 59.
  char prefix[40];
  std::snprintf(prefix, sizeof prefix, "2024-05-01T10:%02d:%02d.000000000Z ", minute, second);
  return new_line(prefix + text, pod_fields(pod, container));
}

}  // namespace quorvil::testing
