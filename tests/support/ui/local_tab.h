// A log tab's shared state that a test fills itself: the two line stores and the search
// service, with the processor channel's receiving end kept by the test, so nothing
// processes the lines and the test reads what the interface sent the processor.
//
// Index: Stream, Lines, Searches and timelines, Facet counts, Sent messages.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/watch.h"
#include "model/date_time.h"
#include "model/log_line.h"
#include "model/processor_message.h"
#include "model/search_svc.h"
#include "sources/log_stream.h"

namespace quorvil::testing {

class LocalTab {
 public:
  // `capacity` bounds the processor channel, so a test can fill it.
  explicit LocalTab(std::size_t capacity = kProcessorChannelCapacity) {
    auto [tx, rx] = make_processor_channel(capacity);
    rx_.emplace(std::move(rx));
    svc_ = SearchSvc::create(std::move(tx), {});
  }

  // [SECTION] Stream

  // A stream handle over this tab's stores and service (several may be made).
  LogStream make_stream() {
    auto [stop_tx, stop_rx] = make_watch(false);
    return LogStream(std::move(stop_tx), std::make_shared<std::atomic<bool>>(false), all_,
                     filtered_, svc_);
  }
  const std::shared_ptr<SearchSvc>& svc() const { return svc_; }
  const std::shared_ptr<AllLinesStore>& all() const { return all_; }

  // [SECTION] Lines

  // Appends a line with this text, stamped `time` when given.
  void add_line(const std::string& raw, std::optional<DateTime> time = std::nullopt) {
    auto w = all_->write();
    LineParts parts;
    parts.raw = raw;
    parts.line_id = LineId(++next_id_);
    if (time) {
      parts.timestamp = time;
      parts.timestamp_ns = ordering_key(*time);
    }
    w.insert(w.end_pos(), make_log_line(std::move(parts)));
  }
  // Appends `count` lines, each `prefix` followed by its position in the store.
  void add_lines(std::size_t count, const std::string& prefix = "line ") {
    auto w = all_->write();
    for (std::size_t i = 0; i < count; ++i) {
      const std::string raw = prefix + std::to_string(w.size());  // outlives the parts' view
      LineParts parts;
      parts.raw = raw;
      parts.line_id = LineId(++next_id_);
      w.insert(w.end_pos(), make_log_line(std::move(parts)));
    }
  }
  LineRef line(std::size_t pos) const { return all_->read()[AllPos(pos)]; }

  // [SECTION] Searches and timelines

  // An active search with its hits per minute (minute keys in seconds); each minute also
  // joins the set of counted minutes.
  std::shared_ptr<ActiveSearch> add_search(
      const std::string& name, Rgba color,
      const std::vector<std::pair<MinuteKey, uint32_t>>& hits) {
    auto search = std::make_shared<ActiveSearch>(Regex::compile("x").value(), new_uuid_v4(),
                                                 SearchLabel{name, U'\u23FA', color});
    auto w = svc_->write();
    TimelineBuckets& buckets = w->timelines[search->id];
    for (const auto& [minute, count] : hits) {
      buckets[minute] = count;
      w->minutes.insert(minute);
    }
    w->searches.push_back(search);
    return search;
  }
  void add_minute(MinuteKey minute) { svc_->write()->minutes.insert(minute); }
  // A search the processor has taken in, with the lines at `rows` as its matches.
  std::shared_ptr<ActiveSearch> add_taken_search(const std::string& name, const std::string& query,
                                                 const std::vector<std::size_t>& rows) {
    auto search = std::make_shared<ActiveSearch>(Regex::compile(query).value(), new_uuid_v4(),
                                                 SearchLabel{name, U'\u23FA', {200, 10, 10, 255}});
    // The lines first: the store's lock comes before the search service's.
    std::vector<LineRef> hits;
    for (std::size_t row : rows) hits.push_back(line(row));
    auto w = svc_->write();
    w->searches.push_back(search);
    MatchList& list = w->matches[search->id];
    for (LineRef& hit : hits) list.push_back(std::move(hit));
    return search;
  }

  // [SECTION] Facet counts

  void set_facets(const FacetCounts& counts) {
    const auto r = svc_->read();
    *r.facets_mut() = counts;
  }

  // [SECTION] Sent messages

  // The messages the interface sent the processor since the last call.
  std::vector<ProcessorMessage> take_sent() {
    std::vector<ProcessorMessage> out;
    while (rx_ && rx_->try_recv_many(out, 1000) != 0) {
    }
    return out;
  }
  // The processor ends: its channel closes and every send fails.
  void end_processor() { rx_.reset(); }
  // Sends lines until an ordinary send would have to wait for room.
  void fill_channel() {
    ProcessorSender sender = svc_->sender();
    while (true) {
      ProcessorMessage line = ProcessorMessage::NewLine{IncomingLine{"queued", {}, {}}};
      if (sender.try_send(line) != TrySend::Sent) return;
    }
  }

  // The filters of the ApplyFacetFilters messages among them.
  std::vector<FacetFilter> take_sent_filters() {
    std::vector<FacetFilter> filters;
    for (ProcessorMessage& m : take_sent()) {
      if (auto* apply = std::get_if<ProcessorMessage::ApplyFacetFilters>(&m.value)) {
        filters.push_back(std::move(apply->filter));
      }
    }
    return filters;
  }

 private:
  std::shared_ptr<AllLinesStore> all_ = AllLinesStore::make();
  std::shared_ptr<FilteredStore> filtered_ = FilteredStore::make();
  std::shared_ptr<SearchSvc> svc_;
  std::optional<ProcessorReceiver> rx_;
  std::uint64_t next_id_ = 0;
};

}  // namespace quorvil::testing
