// A tab's searches: the applied search (ActiveSearch), the tab's shared search state
// (SearchSvc), the commands that reach the tab's processor, and the per-line search
// work the processor does (matching, hits, facet values, highlight spans).
//
// Index: ActiveSearch, SearchSvc, Search colours, Commands to the processor,
// Per-line search work (the processor's).
//
// Locks. A tab's locks are taken in this order, on every thread: the all-lines store,
// the filtered store, the SearchSvc, the facet counts, an ActiveSearch, a line's own
// locks. A thread other than the processor holds at most one of the tab's three big
// locks (the two stores and the SearchSvc) at a time, or a store's before the
// SearchSvc's.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <boost/functional/hash.hpp>
#include <nlohmann/json.hpp>

#include "core/regex.h"
#include "core/result.h"
#include "core/uuid.h"
#include "model/config.h"
#include "model/custom_fields.h"
#include "model/facets.h"
#include "model/log_line.h"
#include "model/processor_message.h"
#include "model/rgba.h"

namespace quorvil {

// [SECTION] ActiveSearch

// What the user may change about an applied search.
struct SearchLabel {
  std::string name;
  char32_t icon = U'\u23FA';
  Rgba color;

  bool operator==(const SearchLabel&) const = default;
};

// An applied search, shared by reference count. Its expression and id never change; two
// records are the same search when their ids are equal. The label sits behind the
// record's own lock: the log view renames and recolours, everybody else reads.
struct ActiveSearch {
  ActiveSearch(Regex regex, Uuid id, SearchLabel label)
      : regex(std::move(regex)), id(id), label_(std::move(label)) {}

  const Regex regex;  // its pattern text is the search's query
  const Uuid id;

  SearchLabel label() const {
    std::shared_lock lock(mutex_);
    return label_;
  }
  std::string name() const {
    std::shared_lock lock(mutex_);
    return label_.name;
  }
  Rgba color() const {
    std::shared_lock lock(mutex_);
    return label_.color;
  }
  char32_t icon() const {
    std::shared_lock lock(mutex_);
    return label_.icon;
  }
  void set_name(std::string name) {
    std::unique_lock lock(mutex_);
    label_.name = std::move(name);
  }
  void set_color(Rgba color) {
    std::unique_lock lock(mutex_);
    label_.color = color;
  }

 private:
  mutable std::shared_mutex mutex_;
  SearchLabel label_;
};

inline bool same_search(const ActiveSearch& a, const ActiveSearch& b) {
  return a.id == b.id;
}

// A saved search applied to a tab, with a fresh id from `ids`.
std::shared_ptr<ActiveSearch> search_from_saved(const SavedSearch& saved,
                                                const UuidSource& ids = new_uuid_v4);

// An applied search kept as a saved one: a fresh id from `ids`, not a default search.
SavedSearch to_saved_search(const ActiveSearch& search, const UuidSource& ids = new_uuid_v4);

// [SECTION] SearchSvc

using SearchId = Uuid;
struct SearchIdHash {
  std::size_t operator()(const Uuid& id) const { return boost::hash<Uuid>()(id); }
};
template <typename V>
using SearchMap = std::unordered_map<SearchId, V, SearchIdHash>;

// The lines of one search. Chunked, so that adding to a long list never moves it (a
// vector's regrowth would copy millions of references under the service's lock).
using MatchList = std::deque<LineRef>;

// Seconds since the epoch of a display timestamp cut to its minute (UTC).
using MinuteKey = int64_t;
using TimelineBuckets = std::map<MinuteKey, uint32_t>;

// The search state of one tab, shared by reference count, guarded as a whole by one
// reader/writer lock; the facet counts have a lock of their own, taken while the
// service's lock is held (for reading is enough).
class SearchSvc {
 public:
  struct State {
    std::vector<std::shared_ptr<ActiveSearch>> searches;  // in the order added
    SearchMap<MatchList> matches;                         // lines that passed the facet filter
    SearchMap<TimelineBuckets> timelines;                 // hits per minute
    std::set<MinuteKey> minutes;       // minutes of the lines whose hits were recorded
    bool facet_filter_active = false;  // the view shows the filtered store when true
  };

  // `searches` become the initial searches, each with an empty match list.
  SearchSvc(ProcessorSender sender, std::vector<std::shared_ptr<ActiveSearch>> searches);
  static std::shared_ptr<SearchSvc> create(ProcessorSender sender,
                                           std::vector<std::shared_ptr<ActiveSearch>> searches);
  SearchSvc(const SearchSvc&) = delete;
  SearchSvc& operator=(const SearchSvc&) = delete;

  // A sending end of the tab's processor channel. It never changes, so it needs no lock.
  const ProcessorSender& sender() const { return sender_; }

  // Clears asked for so far (send_clear). The processor compares it with the clears it
  // has handled: a whole-store pass stops early while one is on its way, as the lines it
  // works on are about to go.
  std::uint64_t clears_requested() const {
    return clears_requested_.load(std::memory_order_acquire);
  }

  // A value reached through a lock that this object holds, with the value's version as
  // it stood when the lock was taken.
  template <typename T, typename Lock>
  class Locked {
   public:
    Locked(T& value, Lock lock, uint64_t version)
        : value_(&value), lock_(std::move(lock)), version_(version) {}
    T* operator->() const { return value_; }
    T& operator*() const { return *value_; }
    uint64_t version() const { return version_; }

   private:
    T* value_;
    Lock lock_;
    uint64_t version_;
  };
  using FacetsReader = Locked<const FacetCounts, std::shared_lock<std::shared_mutex>>;
  using FacetsWriter = Locked<FacetCounts, std::unique_lock<std::shared_mutex>>;

  template <typename Lock, typename StateRef>
  class Guard {
   public:
    Guard(const SearchSvc* svc, StateRef state, Lock lock, uint64_t version)
        : svc_(svc), state_(state), lock_(std::move(lock)), version_(version) {}
    auto* operator->() const { return &state_; }
    auto& operator*() const { return state_; }

    // Changes with every write access to the state (also one that changes nothing), so
    // the UI can keep what it derives from the state (timeline bars) until it changes.
    uint64_t version() const { return version_; }

    // The facet counts under their own lock, taken while this guard holds the service
    // (the counts are written under the service's read lock too). Their version changes
    // with every write access to them.
    FacetsReader facets() const {
      std::shared_lock lock(svc_->facets_mutex_);
      const uint64_t version = svc_->facets_version_;
      return FacetsReader(svc_->facets_, std::move(lock), version);
    }
    FacetsWriter facets_mut() const {
      std::unique_lock lock(svc_->facets_mutex_);
      const uint64_t version = ++svc_->facets_version_;
      return FacetsWriter(svc_->facets_, std::move(lock), version);
    }

   private:
    const SearchSvc* svc_;
    StateRef state_;
    Lock lock_;
    uint64_t version_;
  };
  using Reader = Guard<std::shared_lock<std::shared_mutex>, const State&>;
  using Writer = Guard<std::unique_lock<std::shared_mutex>, State&>;

  Reader read() const {
    std::shared_lock lock(mutex_);
    const uint64_t version = version_;
    return Reader(this, state_, std::move(lock), version);
  }
  Writer write() {
    std::unique_lock lock(mutex_);
    const uint64_t version = ++version_;
    return Writer(this, state_, std::move(lock), version);
  }

 private:
  mutable std::shared_mutex mutex_;
  State state_;
  uint64_t version_ = 0;  // guarded by mutex_
  mutable std::shared_mutex facets_mutex_;
  mutable FacetCounts facets_;
  mutable uint64_t facets_version_ = 0;  // guarded by facets_mutex_
  const ProcessorSender sender_;
  mutable std::atomic<std::uint64_t> clears_requested_{0};

  friend Result<void> send_clear(const SearchSvc& svc);
};

// [SECTION] Search colours

// One colour per query text for the life of the process, so a query keeps its colour in
// every tab unless a colour was given.
//
// New colours are random. By default each thread draws from a generator of its own that
// the system seeds; tests and screenshots make them a fixed sequence with set_seed, or
// script exact values with set_draw.
class SearchColorCache {
 public:
  // An integer from `lo` to `hi` inclusive (values outside are clamped into that range).
  using Draw = std::function<int(int lo, int hi)>;

  std::optional<Rgba> find(std::string_view query) const;
  void store(std::string_view query, Rgba color);  // replaces a colour stored meanwhile
  // The cached colour of the query, or a new random one (red, green and blue drawn in
  // that order, each from 100 to 200, alpha 255) that is then cached.
  Rgba color_for(std::string_view query);
  void clear();  // tests only

  // Draws new colours with `draw`, one call at a time; an empty function goes back to
  // the system-seeded generators.
  void set_draw(Draw draw);
  // New colours come from one generator of this seed: the same seed gives the same
  // sequence of colours on every platform.
  void set_seed(std::uint64_t seed);

 private:
  Rgba new_color();

  mutable std::shared_mutex mutex_;
  std::unordered_map<std::string, Rgba> colors_;
  std::mutex draw_mutex_;  // serialises calls of draw_
  Draw draw_;
};

// The process-wide cache (created on first use).
struct SearchColorCacheHandle {
  SearchColorCache& operator*() const;
  SearchColorCache* operator->() const { return &**this; }
};
inline constexpr SearchColorCacheHandle SEARCH_COLOR_CACHE{};

// [SECTION] Commands to the processor
//
// Every command here is sent with the channel's control send, which never waits for
// room: the UI thread (and the saved-file opener on it) may hold a line store's or the
// SearchSvc's lock while it sends, and the processor may need that very lock to finish
// the batch that would make room. A send fails only when the processor has ended
// ("sending on a closed channel").

// Compiles `query`, picks the colour (`color` as given, else SEARCH_COLOR_CACHE) and
// sends the new search. A query that does not compile gives the engine's error and
// sends nothing.
Result<void> add_search(const SearchSvc& svc, std::optional<Uuid> id, std::string name,
                        std::string_view query, std::optional<Rgba> color);

Result<void> send_add_search(ProcessorSender sender, std::shared_ptr<ActiveSearch> search);
Result<void> send_remove_search(ProcessorSender sender, std::shared_ptr<ActiveSearch> search);
// Logs "Failed to apply facet filters: {}" when the send fails.
void send_facet_filters(ProcessorSender sender, const FacetFilter& filter);
// A custom column set applied in the log view: the extraction and the facet columns.
Result<void> send_column_config(ProcessorSender sender, ColumnExtraction extraction,
                                FacetColumns facet_columns);
// Ends the processor (the stream handle's drop).
Result<void> send_close(ProcessorSender sender);
// "Clear log data": the processor empties both stores, the match lists, the timelines, the
// minutes and the facet counts (keeping the facet columns, and the values the facet filter
// names, at 0). A whole-store pass running when it is sent stops at its next slice.
Result<void> send_clear(const SearchSvc& svc);

// [SECTION] Per-line search work (the processor's)

// The expression finds a match anywhere in the text.
bool search_matches_text(const ActiveSearch& search, std::string_view text);

// Scalars match through their text (null, true, false, a number's JSON text, a string
// itself); arrays through any element, objects through any member's value (names are
// not tested), in order, stopping at the first match.
bool search_matches_json(const ActiveSearch& search, const nlohmann::json& value);
bool search_matches_json(const ActiveSearch& search, const FieldView& value);
bool search_matches_json(const ActiveSearch& search, const CustomFields& fields);

MinuteKey minute_key(const DateTime& timestamp);

// Adds a line's hits to the match lists and minute buckets of the searches it matches.
// The service's write lock is taken per step and search, so a reader waits at most for
// one short update.
void record_line_hits(const LineRef& line, SearchSvc& svc);

// The same for a caller that already holds the service's write lock (a whole-store pass
// records a slice of lines under one hold). `refs` are the line's searches.
void record_line_hits_locked(const LineRef& line, const SearchRefs& refs, SearchSvc::State& state);

// Adds the line's value of each facet column to the counts; a column the line lacks is
// skipped (trace record).
void count_facet_values(const LogLine& line, const SearchSvc& svc, const FacetColumns& columns);

// The same into counts the caller holds (a pass adds a slice's counts in one go).
void add_facet_values(const CustomFields& fields, FacetCounts& counts, const FacetColumns& columns);

// The cache key of the content column.
inline constexpr std::string_view kDefaultContentColumn = "__DEFAULT_CONTENT_COL__";

// The line's highlight spans for one column: the content (no column), a custom field,
// or, for a column the line lacks, the content when `content_fallback` is set and no
// spans otherwise. Computed and cached on first use; a line without searches has no
// spans and gets no cache.
HighlightList highlight_ranges(LogLine& line, std::optional<std::string_view> column,
                               bool content_fallback);

// The same without a copy, for drawing: computes and caches the spans when missing and
// calls `f(const HighlightList&)` with them under the read lock of the line's highlights
// (so `f` must not touch that line's highlights). A line without spans for the column,
// or whose cache the processor reset in between, gives an empty list.
std::optional<std::string_view> ensure_highlights(LogLine& line,
                                                  std::optional<std::string_view> column,
                                                  bool content_fallback);
template <typename F>
void with_highlight_ranges(LogLine& line, std::optional<std::string_view> column,
                           bool content_fallback, F&& f) {
  static const HighlightList kNone;
  const auto key = ensure_highlights(line, column, content_fallback);
  bool drawn = false;
  if (key) {
    line.read_highlights([&](const HighlightCache* cache) {
      const HighlightList* list = cache != nullptr ? cache->find(*key) : nullptr;
      if (list != nullptr) {
        f(*list);
        drawn = true;
      }
    });
  }
  if (!drawn) f(kNone);
}

// Fills the line's highlight cache for its content and every custom field. The caller
// resets the cache first when the line's searches or fields changed.
void rebuild_highlights(LogLine& line);

// The same, matching each search with the expression `regex_of` gives for it (one that
// matches exactly what the search's own does): threads working side by side use private
// copies, since threads sharing one engine object contend on its cache.
void rebuild_highlights(LogLine& line,
                        const std::function<const Regex&(const ActiveSearch&)>& regex_of);

}  // namespace quorvil
