// Index: Saved searches, SearchSvc, Search colours, Commands, Matching, Hits, Facet values,
// Highlight spans.
#include "model/search_svc.h"

#include <algorithm>
#include <random>

#include "core/logging.h"
#include "model/highlight_merge.h"

namespace quorvil {

namespace {

// Looked up once: a logger lookup takes the registry's mutex, and these records sit on
// the per-line path.
spdlog::logger& processor_log() {
  static spdlog::logger& log = logging::logger("quorvil::log_processor");
  return log;
}

constexpr const char* kKubeSvcTarget = "quorvil::kube_svc";

}  // namespace

// [SECTION] Saved searches

std::shared_ptr<ActiveSearch> search_from_saved(const SavedSearch& saved, const UuidSource& ids) {
  return std::make_shared<ActiveSearch>(saved.query, ids(),
                                        SearchLabel{saved.name, saved.icon, saved.color});
}

SavedSearch to_saved_search(const ActiveSearch& search, const UuidSource& ids) {
  SearchLabel label = search.label();
  return SavedSearch{ids(), std::move(label.name), search.regex, label.color, label.icon, false};
}

// [SECTION] SearchSvc

SearchSvc::SearchSvc(ProcessorSender sender, std::vector<std::shared_ptr<ActiveSearch>> searches)
    : sender_(std::move(sender)) {
  for (const auto& s : searches) state_.matches[s->id];
  state_.searches = std::move(searches);
}

std::shared_ptr<SearchSvc> SearchSvc::create(ProcessorSender sender,
                                             std::vector<std::shared_ptr<ActiveSearch>> searches) {
  return std::make_shared<SearchSvc>(std::move(sender), std::move(searches));
}

// [SECTION] Search colours

std::optional<Rgba> SearchColorCache::find(std::string_view query) const {
  std::shared_lock lock(mutex_);
  const auto it = colors_.find(std::string(query));
  if (it == colors_.end()) return std::nullopt;
  return it->second;
}

void SearchColorCache::store(std::string_view query, Rgba color) {
  std::unique_lock lock(mutex_);
  colors_.insert_or_assign(std::string(query), color);
}

Rgba SearchColorCache::color_for(std::string_view query) {
  if (auto cached = find(query)) return *cached;
  const Rgba color = new_color();
  store(query, color);
  return color;
}

Rgba SearchColorCache::new_color() {
  constexpr int kLow = 100;
  constexpr int kHigh = 200;
  std::lock_guard lock(draw_mutex_);
  const auto channel = [&] {
    int v = 0;
    if (draw_) {
      v = std::clamp(draw_(kLow, kHigh), kLow, kHigh);
    } else {
      thread_local std::mt19937 rng{std::random_device{}()};
      v = std::uniform_int_distribution<int>(kLow, kHigh)(rng);
    }
    return static_cast<uint8_t>(v);
  };
  Rgba color;
  color.r = channel();
  color.g = channel();
  color.b = channel();
  color.a = 255;
  return color;
}

void SearchColorCache::set_draw(Draw draw) {
  std::lock_guard lock(draw_mutex_);
  draw_ = std::move(draw);
}

void SearchColorCache::set_seed(std::uint64_t seed) {
  // mt19937_64's output is fixed by the standard, unlike the distributions: reduce it by
  // hand so that a seed means the same colours everywhere.
  set_draw([rng = std::mt19937_64(seed)](int lo, int hi) mutable {
    const auto span = static_cast<std::uint64_t>(hi - lo + 1);
    return lo + static_cast<int>(rng() % span);
  });
}

void SearchColorCache::clear() {
  std::unique_lock lock(mutex_);
  colors_.clear();
}

SearchColorCache& SearchColorCacheHandle::operator*() const {
  static SearchColorCache cache;
  return cache;
}

// [SECTION] Commands

Result<void> add_search(const SearchSvc& svc, std::optional<Uuid> id, std::string name,
                        std::string_view query, std::optional<Rgba> color) {
  auto regex = Regex::compile(query);
  if (!regex) return regex.error();
  const Rgba chosen = color ? *color : SEARCH_COLOR_CACHE->color_for(query);
  auto search = std::make_shared<ActiveSearch>(std::move(regex).value(), id ? *id : new_uuid_v4(),
                                               SearchLabel{std::move(name), U'\u23FA', chosen});
  return send_add_search(svc.sender(), std::move(search));
}

Result<void> send_add_search(ProcessorSender sender, std::shared_ptr<ActiveSearch> search) {
  return sender.send_control(ProcessorMessage::AddSearch{std::move(search)});
}

Result<void> send_remove_search(ProcessorSender sender, std::shared_ptr<ActiveSearch> search) {
  return sender.send_control(ProcessorMessage::RemoveSearch{std::move(search)});
}

void send_facet_filters(ProcessorSender sender, const FacetFilter& filter) {
  auto sent = sender.send_control(ProcessorMessage::ApplyFacetFilters{filter});
  if (!sent) QLOG_WARN(kKubeSvcTarget, "Failed to apply facet filters: {}", sent.error().message());
}

Result<void> send_column_config(ProcessorSender sender, ColumnExtraction extraction,
                                FacetColumns facet_columns) {
  return sender.send_control(
      ProcessorMessage::UpdateColumnConfig{std::move(extraction), std::move(facet_columns)});
}

Result<void> send_close(ProcessorSender sender) {
  return sender.send_control(ProcessorMessage::Close{});
}

Result<void> send_clear(const SearchSvc& svc) {
  // Counted before the message goes, so that a pass the processor is in sees it at once.
  svc.clears_requested_.fetch_add(1, std::memory_order_acq_rel);
  ProcessorSender sender = svc.sender();
  auto sent = sender.send_control(ProcessorMessage::Clear{});
  if (!sent) svc.clears_requested_.fetch_sub(1, std::memory_order_acq_rel);
  return sent;
}

// [SECTION] Matching

bool search_matches_text(const ActiveSearch& search, std::string_view text) {
  return search.regex.is_match(text);
}

bool search_matches_json(const ActiveSearch& search, const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return search.regex.is_match("null");
    case nlohmann::json::value_t::boolean:
      return search.regex.is_match(value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::string:
      return search.regex.is_match(value.get_ref<const std::string&>());
    case nlohmann::json::value_t::array:
      for (const auto& element : value) {
        if (search_matches_json(search, element)) return true;
      }
      return false;
    case nlohmann::json::value_t::object:
      for (const auto& member : value.items()) {
        if (search_matches_json(search, member.value())) return true;
      }
      return false;
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float:
      return search.regex.is_match(value.dump());
    default:
      return false;
  }
}

bool search_matches_json(const ActiveSearch& search, const FieldView& value) {
  switch (value.kind()) {
    case FieldKind::Array:
    case FieldKind::Object:
      // Kept as compact JSON text; the test looks at the elements, not the text.
      return search_matches_json(search, value.to_json());
    default:
      // Null, booleans and numbers are kept as their JSON text, strings as themselves.
      return search.regex.is_match(value.text());
  }
}

bool search_matches_json(const ActiveSearch& search, const CustomFields& fields) {
  if (!fields.is_object()) return search_matches_json(search, fields.to_json());
  return !fields.for_each_member(
      [&](const CustomFields::Member& m) { return !search_matches_json(search, m.value); });
}

// [SECTION] Hits

MinuteKey minute_key(const DateTime& timestamp) {
  return truncate_to_minute(timestamp).seconds;
}

void record_line_hits(const LineRef& line, SearchSvc& svc) {
  // A snapshot, so that no line lock is held while the service's lock is taken; only the
  // processor (the caller) changes a line's searches.
  const SearchRefs refs = line->searches();
  if (const auto ts = line->timestamp()) {
    const MinuteKey minute = minute_key(*ts);
    svc.write()->minutes.insert(minute);
    for (const auto& ref : refs) {
      const auto search = ref.lock();
      if (!search) {
        SPDLOG_LOGGER_WARN(&processor_log(), "Could not upgrade search reference");
        continue;
      }
      auto w = svc.write();
      ++w->timelines[search->id][minute];
    }
  }
  for (const auto& ref : refs) {
    const auto search = ref.lock();
    if (!search) {
      SPDLOG_LOGGER_WARN(&processor_log(), "Cloud not upgrade search reference");
      continue;
    }
    auto w = svc.write();
    w->matches[search->id].push_back(line);
  }
}

void record_line_hits_locked(const LineRef& line, const SearchRefs& refs, SearchSvc::State& state) {
  if (const auto ts = line->timestamp()) {
    const MinuteKey minute = minute_key(*ts);
    state.minutes.insert(minute);
    for (const auto& ref : refs) {
      if (const auto search = ref.lock()) {
        ++state.timelines[search->id][minute];
      } else {
        SPDLOG_LOGGER_WARN(&processor_log(), "Could not upgrade search reference");
      }
    }
  }
  for (const auto& ref : refs) {
    if (const auto search = ref.lock()) {
      state.matches[search->id].push_back(line);
    } else {
      SPDLOG_LOGGER_WARN(&processor_log(), "Cloud not upgrade search reference");
    }
  }
}

// [SECTION] Facet values

void add_facet_values(const CustomFields& fields, FacetCounts& counts,
                      const FacetColumns& columns) {
  for (const std::string& column : columns) {
    // The value's text is what custom_field_text gives, without the copy.
    if (const auto value = fields.find(column)) {
      increment_facet_count(counts, column, value->text());
    } else {
      SPDLOG_LOGGER_TRACE(&processor_log(), "Facet '{}' not found in custom_fields for log line",
                          column);
    }
  }
}

void count_facet_values(const LogLine& line, const SearchSvc& svc, const FacetColumns& columns) {
  if (columns.empty()) return;
  const CustomFields fields = line.custom_fields();
  const auto r = svc.read();
  const auto counts = r.facets_mut();
  add_facet_values(fields, *counts, columns);
}

// [SECTION] Highlight spans

namespace {

using RegexOf = std::function<const Regex&(const ActiveSearch&)>;

HighlightList compute_spans(std::string_view text, const SearchRefs& refs,
                            const RegexOf* regex_of = nullptr) {
  std::vector<std::shared_ptr<ActiveSearch>> live;
  live.reserve(refs.size());
  for (const auto& ref : refs) {
    if (auto s = ref.lock()) live.push_back(std::move(s));
  }
  if (live.empty()) return {};
  std::vector<std::vector<MatchSpan>> per_search(live.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    const Regex& regex = regex_of != nullptr ? (*regex_of)(*live[i]) : live[i]->regex;
    regex.for_each_match(text, [&](const MatchSpan& m) { per_search[i].push_back(m); });
  }
  HighlightList out;
  const auto merged = merge_search_spans(per_search);
  out.reserve(merged.size());
  for (const SearchSpan& s : merged) out.push_back({live[s.search], s.start, s.end});
  return out;
}

bool same_refs(const SearchRefs& a, const SearchRefs& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].owner_before(b[i]) || b[i].owner_before(a[i])) return false;
  }
  return true;
}

bool has_live_search(const SearchRefs& refs) {
  for (const auto& ref : refs) {
    if (!ref.expired()) return true;
  }
  return false;
}

}  // namespace

namespace {

// Computes and caches the spans of a column when missing; the key they are cached under,
// or none when the line has no spans there (nothing cached). `copy`, when given, gets the
// spans.
std::optional<std::string_view> fill_highlights(LogLine& line,
                                                std::optional<std::string_view> column,
                                                bool content_fallback, HighlightList* copy) {
  // The processor may change the line's searches or fields while this runs (and then
  // resets the cache and computes it again). Should that happen between reading the
  // inputs and storing the result, the stored entry would be stale for good, so the
  // inputs are checked again after the store and the entry recomputed when they moved.
  constexpr int kAttempts = 4;
  for (int attempt = 1;; ++attempt) {
    CustomFields fields;
    std::string_view text = line.content();
    std::string_view key = kDefaultContentColumn;
    if (column) {
      fields = line.custom_fields();
      if (const auto value = fields.find(*column)) {
        text = value->text();
        key = *column;
      } else if (!content_fallback) {
        return std::nullopt;
      }
    }
    // A retry overwrites the entry it stored itself, so it skips the cache.
    if (attempt == 1) {
      if (copy == nullptr) {
        bool cached = false;
        line.read_highlights(
            [&](const HighlightCache* c) { cached = c != nullptr && c->find(key) != nullptr; });
        if (cached) return key;
      } else if (auto cached = line.cached_highlights(key)) {
        *copy = std::move(*cached);
        return key;
      }
    }
    const SearchRefs refs = line.searches();
    if (refs.empty()) {
      // On a retry the entry stored before is stale, and a line without searches keeps
      // no cache at all.
      if (attempt > 1) line.reset_highlights();
      return std::nullopt;
    }
    HighlightList list = compute_spans(text, refs);
    if (copy != nullptr) *copy = list;
    line.store_highlights(key, std::move(list));
    const bool inputs_held = same_refs(refs, line.searches()) &&
                             (!column || line.custom_fields().shares_storage_with(fields));
    if (inputs_held || attempt == kAttempts) return key;
  }
}

}  // namespace

HighlightList highlight_ranges(LogLine& line, std::optional<std::string_view> column,
                               bool content_fallback) {
  HighlightList out;
  fill_highlights(line, column, content_fallback, &out);
  return out;
}

std::optional<std::string_view> ensure_highlights(LogLine& line,
                                                  std::optional<std::string_view> column,
                                                  bool content_fallback) {
  return fill_highlights(line, column, content_fallback, nullptr);
}

namespace {

void rebuild(LogLine& line, const RegexOf* regex_of) {
  const SearchRefs refs = line.searches();
  if (!has_live_search(refs)) return;
  line.store_highlights(kDefaultContentColumn, compute_spans(line.content(), refs, regex_of));
  const CustomFields fields = line.custom_fields();
  fields.for_each_member([&](const CustomFields::Member& member) {
    line.store_highlights(member.name, compute_spans(member.value.text(), refs, regex_of));
    return true;
  });
}

}  // namespace

void rebuild_highlights(LogLine& line) {
  rebuild(line, nullptr);
}

void rebuild_highlights(LogLine& line, const RegexOf& regex_of) {
  rebuild(line, &regex_of);
}

}  // namespace quorvil
