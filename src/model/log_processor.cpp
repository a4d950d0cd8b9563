// Index: The timestamp prefix, The JSON match memo,
// Searches of a run and each worker's engines, Slice walks,
// Life of a processor and dispatch, NewLine, AddSearch, RemoveSearch, UpdateColumnConfig,
// ApplyFacetFilters, InitializeFacets, Clear, Facet helpers, The task.
#include "model/log_processor.h"

#include <fmt/format.h>

#include <boost/asio/this_coro.hpp>

#include <time.h>
#include <algorithm>
#include <atomic>
#include <deque>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>

#include "core/ascii_text.h"
#include "core/logging.h"
#include "core/regex.h"
#include "core/runtime.h"
#include "model/parallel_for.h"
#include "model/utf8_repair.h"

namespace quorvil {

namespace {

constexpr const char* kTarget = "quorvil::log_processor";

using Clock = std::chrono::steady_clock;

}  // namespace

// [SECTION] The timestamp prefix

const Regex& TimestampLineRegexHandle::operator*() const {
  static const Regex regex = expect_valid_regex(kTimestampLinePattern);
  return regex;
}

namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// What the expression's \s accepts.
bool is_regex_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Nearly every live line starts with the prefix itself, and then the expression's first
// match starts at offset 0: checking that shape by hand gives the same match for a
// fraction of the cost. A character other than plain ASCII where the expression has its
// unescaped dot leaves the case to the expression.
bool starts_with_prefix_shape(std::string_view t) {
  static constexpr std::string_view kShape = "dddd-dd-ddTdd:dd:dd?dddddddddZ";
  if (t.size() < kShape.size() + 1) return false;
  for (std::size_t i = 0; i < kShape.size(); ++i) {
    const char s = kShape[i];
    const char c = t[i];
    if (s == 'd') {
      if (!is_digit(c)) return false;
    } else if (s == '?') {
      if (c == '\n' || static_cast<unsigned char>(c) >= 0x80) return false;
    } else if (c != s) {
      return false;
    }
  }
  return is_regex_space(t[kShape.size()]);
}

}  // namespace

std::optional<TimestampSplit> split_timestamp_prefix(std::string_view text) {
  std::string_view stamp;
  std::string_view data;
  if (starts_with_prefix_shape(text)) {
    constexpr std::size_t kStamp = 30;
    stamp = text.substr(0, kStamp);
    // The data group's ".*" stops at a line break.
    const std::size_t nl = text.find('\n', kStamp + 1);
    data = text.substr(kStamp + 1, nl == std::string_view::npos ? nl : nl - kStamp - 1);
  } else {
    const auto m = TIMESTAMP_LINE_REGEX->first_match(text);
    // Groups: 1 is "timestamp", 2 is "data".
    if (!m || m->groups.size() < 3 || !m->groups[1] || !m->groups[2]) return std::nullopt;
    stamp = text.substr(m->groups[1]->start, m->groups[1]->end - m->groups[1]->start);
    data = text.substr(m->groups[2]->start, m->groups[2]->end - m->groups[2]->start);
  }
  const auto parsed = parse_rfc3339(stamp);
  if (!parsed) return std::nullopt;
  return TimestampSplit{*parsed, data};
}

// [SECTION] The JSON match memo
//
// A live stream hands every line of a container the same custom fields, so the JSON test
// of a search against them has one answer for all those lines. The memo keeps it per
// (fields, search); both are pinned or checked for life, so an address that is reused
// after a free can never give an old answer.

class LogProcessor::JsonMatchMemo {
 public:
  bool matches(const std::shared_ptr<ActiveSearch>& search, const CustomFields& fields) {
    if (fields.is_object() && fields.size() == 0) return false;
    Slot& slot = slot_for(fields);
    for (const Answer& a : slot.answers) {
      if (a.search == search.get() && !a.alive.expired()) return a.result;
    }
    std::erase_if(slot.answers, [](const Answer& a) { return a.alive.expired(); });
    const bool result = search_matches_json(*search, fields);
    slot.answers.push_back({search.get(), search, result});
    return result;
  }

 private:
  struct Answer {
    const ActiveSearch* search;
    std::weak_ptr<ActiveSearch> alive;
    bool result;
  };
  struct Slot {
    CustomFields fields;  // pins the storage the slot is known by
    std::vector<Answer> answers;
  };
  static constexpr std::size_t kSlots = 32;

  Slot& slot_for(const CustomFields& fields) {
    if (last_ < slots_.size() && slots_[last_].fields.shares_storage_with(fields)) {
      return slots_[last_];
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
      if (slots_[i].fields.shares_storage_with(fields)) {
        last_ = i;
        return slots_[i];
      }
    }
    if (slots_.size() < kSlots) {
      slots_.push_back({fields, {}});
      last_ = slots_.size() - 1;
    } else {
      slots_[next_] = Slot{fields, {}};
      last_ = next_;
      next_ = (next_ + 1) % kSlots;
    }
    return slots_[last_];
  }

  std::vector<Slot> slots_;
  std::size_t last_ = 0;
  std::size_t next_ = 0;
};

// [SECTION] Searches of a run and each worker's engines
//
// A new line is tested against every search of the tab. One combined pass of the engine
// over the text costs about what a single search costs, so the searches are combined
// into a RegexSet, again whenever the list changes (by identity: a search never changes).
// Threads that share one engine object contend on its cache, so every worker of the
// processor's ParallelFor compiles private copies of the combined set, of each search's
// expression (for highlights) and of the column extraction, once per change.

class LogProcessor::SearchList {
 public:
  // Takes `searches` as the current list; returns whether it differs from the last one.
  void prepare(const std::vector<std::shared_ptr<ActiveSearch>>& searches) {
    if (same_list(searches)) return;
    ptrs_.clear();
    alive_.clear();
    for (const auto& s : searches) {
      ptrs_.push_back(s.get());
      alive_.push_back(s);
    }
    ++generation_;
  }

  uint64_t generation() const { return generation_; }
  std::size_t size() const { return ptrs_.size(); }
  const ActiveSearch& at(std::size_t i) const { return *ptrs_[i]; }  // alive through searches_
  std::optional<std::size_t> index_of(const ActiveSearch* s) const {
    for (std::size_t i = 0; i < ptrs_.size(); ++i) {
      if (ptrs_[i] == s) return i;
    }
    return std::nullopt;
  }

 private:
  bool same_list(const std::vector<std::shared_ptr<ActiveSearch>>& searches) const {
    if (generation_ == 0 || searches.size() != ptrs_.size()) return false;
    for (std::size_t i = 0; i < searches.size(); ++i) {
      // A record that died and whose address was reused reads as expired.
      if (searches[i].get() != ptrs_[i] || alive_[i].expired()) return false;
    }
    return true;
  }

  std::vector<const ActiveSearch*> ptrs_;
  std::vector<std::weak_ptr<ActiveSearch>> alive_;
  uint64_t generation_ = 0;
};

namespace {

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
};

// Edits the search lists of the lines a walk visits. Lines that shared a list before
// share its edited copy after: each distinct list is edited once.
template <typename Edit>
class SearchSetEdit {
 public:
  explicit SearchSetEdit(Edit edit) : edit_(std::move(edit)) {}
  SearchSet operator()(const SearchSet& before) {
    // The map keeps the old list too, so that its address names it for the whole walk.
    auto [it, fresh] = done_.try_emplace(before.get());
    if (fresh) it->second = {before, edited_search_set(before, edit_)};
    return it->second.second;
  }

 private:
  Edit edit_;
  std::unordered_map<const SearchRefs*, std::pair<SearchSet, SearchSet>> done_;
};

// Which searches match a custom field value, per value a worker meets: the lines of a
// column of few values ("INFO", a pod name) share a text, matched once instead of once
// per line. For one search list; cleared when it changes.
class FieldMatchMemo {
 public:
  // Sets hits[k] when search k finds a match in a member value of `fields` (in the
  // value itself when the fields are not an object), as search_matches_json would.
  // `regexes` are private copies of the searches' expressions, by position.
  void match(const std::vector<std::shared_ptr<ActiveSearch>>& searches,
             const std::vector<Regex>& regexes, const CustomFields& fields, char* hits) {
    const std::size_t ns = searches.size();
    if (!fields.is_object()) {
      for (std::size_t k = 0; k < ns; ++k) {
        if (hits[k] == 0 && search_matches_json(*searches[k], fields)) hits[k] = 1;
      }
      return;
    }
    fields.for_each_member([&](const CustomFields::Member& member) {
      const FieldView& value = member.value;
      const bool scalar = value.kind() != FieldKind::Array && value.kind() != FieldKind::Object;
      if (!scalar || value.text().size() > kMaxTextBytes) {
        // Long texts rarely repeat: tested as they come.
        for (std::size_t k = 0; k < ns; ++k) {
          if (hits[k] == 0 && (scalar ? regexes[k].is_match(value.text())
                                      : search_matches_json(*searches[k], value))) {
            hits[k] = 1;
          }
        }
        return true;
      }
      auto it = entries_.find(value.text());
      if (it == entries_.end()) {
        if (entries_.size() >= kMaxEntries) entries_.clear();
        std::vector<char> results(ns, 0);
        for (std::size_t k = 0; k < ns; ++k) results[k] = regexes[k].is_match(value.text());
        it = entries_.emplace(std::string(value.text()), std::move(results)).first;
      }
      for (std::size_t k = 0; k < ns; ++k) hits[k] |= it->second[k];
      return true;
    });
  }
  void clear() { entries_.clear(); }

 private:
  static constexpr std::size_t kMaxEntries = 4096;
  static constexpr std::size_t kMaxTextBytes = 256;
  // A scalar's match depends on its text alone. Results by search position.
  std::unordered_map<std::string, std::vector<char>, TextHash, std::equal_to<>> entries_;
};

}  // namespace

// A cache line (or more) each: a worker writes its own slot for every line.
struct alignas(64) LogProcessor::WorkerState {
  uint64_t searches_generation = 0;
  std::optional<RegexSet> set;
  std::vector<int> indices;
  std::vector<Regex> regexes;  // private copies, by position in the search list
  uint64_t extraction_generation = 0;
  std::optional<ColumnExtraction> extraction;  // a private copy
  LineArena arena;                             // the lines this worker builds
  // One list per distinct set of matching searches, by the line's hits; for the search
  // list of searches_generation.
  std::unordered_map<std::string, SearchSet, TextHash, std::equal_to<>> search_sets;
  FieldMatchMemo field_matches;  // for the same list
  ExtractionScratch scratch;
  FacetCounts facet_delta;  // a whole-store pass's counts, merged at each slice's end
};

namespace {

// A private copy of an expression: compiled again, so that it shares no engine object.
Regex private_copy(const Regex& regex) {
  auto copy = Regex::compile(regex.pattern());
  return copy ? std::move(copy).value() : regex;
}

ColumnExtraction private_copy(const ColumnExtraction& extraction) {
  if (const auto* r = std::get_if<RegexExtraction>(&extraction)) {
    return RegexExtraction{private_copy(r->regex)};
  }
  return extraction;
}

}  // namespace

void LogProcessor::sync_worker(WorkerState& w) const {
  if (w.searches_generation != search_list_->generation()) {
    w.regexes.clear();
    std::vector<const Regex*> shared;
    for (std::size_t i = 0; i < search_list_->size(); ++i) {
      w.regexes.push_back(private_copy(search_list_->at(i).regex));
    }
    for (const Regex& r : w.regexes) shared.push_back(&r);
    w.set.reset();
    if (shared.size() >= 2) {
      if (auto set = RegexSet::compile(shared)) w.set = std::move(set).value();
    }
    w.search_sets.clear();
    w.field_matches.clear();
    w.searches_generation = search_list_->generation();
  }
  if (w.extraction_generation != extraction_generation_) {
    w.extraction.reset();
    if (column_extraction_) w.extraction = private_copy(*column_extraction_);
    w.extraction_generation = extraction_generation_;
  }
}

SearchSet LogProcessor::search_set_of(WorkerState& w, const char* hits) const {
  // A worker keeps the few distinct lists it meets (most tabs see a handful); a tab whose
  // lines match ever new combinations stops sharing beyond this many.
  constexpr std::size_t kMaxSets = 1024;
  const std::size_t ns = searches_.size();
  if (std::all_of(hits, hits + ns, [](char h) { return h == 0; })) return nullptr;
  const std::string_view key(hits, ns);
  if (const auto it = w.search_sets.find(key); it != w.search_sets.end()) {
    return it->second;
  }
  SearchRefs refs;
  for (std::size_t k = 0; k < ns; ++k) {
    if (hits[k] != 0) refs.emplace_back(searches_[k]);
  }
  auto set = std::make_shared<const SearchRefs>(std::move(refs));
  if (w.search_sets.size() < kMaxSets) w.search_sets.emplace(key, set);
  return set;
}

// hits[i] is set to 1 when search i of the list finds a match anywhere in the text.
void LogProcessor::match_searches(WorkerState& w, std::string_view text, char* hits) const {
  const std::size_t n = w.regexes.size();
  if (w.set && w.set->matching(text, w.indices)) {
    std::fill(hits, hits + n, 0);
    for (const int i : w.indices) hits[i] = 1;
    return;
  }
  // One search, or a set the engine could not build or decide: one by one.
  for (std::size_t i = 0; i < n; ++i) hits[i] = w.regexes[i].is_match(text) ? 1 : 0;
}

// [SECTION] Slice walks

namespace {

// Cleared: stopped before a slice because a clear is on its way.
enum class WalkEnd { Done, Cleared };

// Tells when a slice has used up its time (the clock is read every 32 lines) or its
// lines: what a slice found is published under the service's or the filtered store's
// lock at its end, and that hold grows with the slice's lines, not with its time.
class SliceClock {
 public:
  explicit SliceClock(const ProcessorOptions& options)
      : deadline_(Clock::now() + options.slice_budget), max_lines_(options.slice_lines) {}
  bool expired() {
    ++count_;
    return count_ >= max_lines_ || ((count_ & 31) == 0 && Clock::now() >= deadline_);
  }

 private:
  Clock::time_point deadline_;
  std::size_t max_lines_;
  std::size_t count_ = 0;
};

void between_slices(const ProcessorOptions& options) {
  if (options.between_slices) options.between_slices();
}

// Measures a slice's hold for ProcessorOptions::slice_held, when one is set.
class HoldTimer {
 public:
  explicit HoldTimer(const ProcessorOptions& options) : options_(options) {
    if (options_.slice_held) {
      wall_ = Clock::now();
      cpu_ = thread_cpu();
    }
  }
  void report() const {
    if (options_.slice_held) options_.slice_held(Clock::now() - wall_, thread_cpu() - cpu_);
  }

 private:
  static std::chrono::nanoseconds thread_cpu() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return std::chrono::seconds(t.tv_sec) + std::chrono::nanoseconds(t.tv_nsec);
  }
  const ProcessorOptions& options_;
  Clock::time_point wall_;
  std::chrono::nanoseconds cpu_{0};
};

// Visits positions [0, expected) of the store in order, `visit(line, position)`, holding
// its read lock for one slice at a time; `flush()` publishes a slice's results while the
// lock is still held. A walk stops before a slice when `stop()` says a clear is on its
// way. Only the processor writes the stores, and it is busy with this walk, so the store
// holds the same `expected` lines at every slice.
template <typename Stop, typename Visit, typename Flush>
WalkEnd walk_store(const AllLinesStore& store, std::size_t expected,
                   const ProcessorOptions& options, Stop&& stop, Visit&& visit, Flush&& flush) {
  const AllPos end(expected);
  AllPos pos(0);
  while (pos < end) {
    if (pos > AllPos(0)) between_slices(options);
    if (stop()) return WalkEnd::Cleared;
    const auto reader = store.read();
    const HoldTimer held(options);
    SliceClock clock(options);
    auto it = reader.iterator_at(pos);
    do {
      visit(*it, pos);
      ++it;
      ++pos;
    } while (pos < end && !clock.expired());
    flush();
    held.report();
  }
  return WalkEnd::Done;
}

// As walk_store, but hands the lines over in runs (pointers into the store, valid while
// the call lasts), so that a run can be shared among threads. A slice's first run has
// the 32 lines after which walk_store looks at the clock; each further run doubles, up
// to `max_run_lines`, and a slice ends at a run's end once its time or lines are used up.
template <typename Stop, typename Run, typename Flush>
WalkEnd walk_store_runs(const AllLinesStore& store, std::size_t expected,
                        const ProcessorOptions& options, std::size_t max_run_lines, Stop&& stop,
                        Run&& run, Flush&& flush) {
  constexpr std::size_t kFirstRun = 32;
  std::vector<const LineRef*> lines;
  lines.reserve(max_run_lines);
  std::size_t pos = 0;
  while (pos < expected) {
    if (pos > 0) between_slices(options);
    if (stop()) return WalkEnd::Cleared;
    const auto reader = store.read();
    const HoldTimer held(options);
    const auto deadline = Clock::now() + options.slice_budget;
    std::size_t in_slice = 0;
    std::size_t run_lines = std::min(kFirstRun, max_run_lines);
    auto it = reader.iterator_at(AllPos(pos));
    do {
      lines.clear();
      if (in_slice > 0) run_lines = std::min(2 * run_lines, max_run_lines);
      while (lines.size() < run_lines && pos < expected && in_slice < options.slice_lines) {
        lines.push_back(&*it);
        ++it;
        ++pos;
        ++in_slice;
      }
      run(lines);
    } while (pos < expected && in_slice < options.slice_lines && Clock::now() < deadline);
    flush();
    held.report();
  }
  return WalkEnd::Done;
}

// The same over chosen positions (ascending).
template <typename Stop, typename Visit>
WalkEnd walk_positions(const AllLinesStore& store, const std::deque<AllPos>& positions,
                       const ProcessorOptions& options, Stop&& stop, Visit&& visit) {
  std::size_t i = 0;
  while (i < positions.size()) {
    if (i > 0) between_slices(options);
    if (stop()) return WalkEnd::Cleared;
    const auto reader = store.read();
    const HoldTimer held(options);
    SliceClock clock(options);
    do {
      visit(reader[positions[i]]);
      ++i;
    } while (i < positions.size() && !clock.expired());
    held.report();
  }
  return WalkEnd::Done;
}

}  // namespace

// [SECTION] Life of a processor and dispatch

LogProcessor::LogProcessor(std::function<void()> on_update,
                           std::shared_ptr<AllLinesStore> all_lines,
                           std::shared_ptr<FilteredStore> filtered,
                           std::shared_ptr<SearchSvc> search_svc, bool is_live,
                           ProcessorOptions options)
    : on_update_(std::move(on_update)),
      all_lines_(std::move(all_lines)),
      filtered_(std::move(filtered)),
      svc_(std::move(search_svc)),
      is_live_(is_live),
      options_(options),
      json_memo_(std::make_unique<JsonMatchMemo>()),
      search_list_(std::make_unique<SearchList>()),
      pool_(std::make_unique<ParallelFor>(options_.helper_threads)) {
  if (is_live_) facet_columns_ = FacetColumns{"Pod", "Container"};
}

LogProcessor::~LogProcessor() = default;

std::size_t ProcessorOptions::default_helper_threads() {
  // Leaves room for the UI and the file reader or the streams. A column set at open
  // costs the workers about twice what the lines alone cost: with fewer than about six
  // of them (this thread and five helpers) the processor falls behind a file's reader,
  // whose lines then wait in the channel (up to its bound) and cost memory of their own.
  // More than that gains little at open and costs each worker's partly used arena chunk.
  // The helpers sleep between batches.
  const std::size_t hw = std::thread::hardware_concurrency();
  return hw > 2 ? std::min<std::size_t>(5, hw - 2) : 0;
}

void LogProcessor::release() {
  on_update_ = nullptr;
  all_lines_.reset();
  filtered_.reset();
  svc_.reset();
  json_memo_ = std::make_unique<JsonMatchMemo>();
  search_list_ = std::make_unique<SearchList>();
  workers_.clear();
  matching_.clear();
  pool_ = std::make_unique<ParallelFor>(0);  // joins the helpers
}

void LogProcessor::end_batch() {
  if (on_update_) on_update_();
}

bool LogProcessor::handle(ProcessorMessage& message) {
  ++message_counter_;
  if (std::holds_alternative<ProcessorMessage::Close>(message.value)) return false;
  try {
    std::visit(
        [this](auto& m) {
          using M = std::decay_t<decltype(m)>;
          if constexpr (std::is_same_v<M, ProcessorMessage::NewLine>) {
            run_.assign(1, &m.line);
            take_in_lines(message_counter_);
          } else if constexpr (std::is_same_v<M, ProcessorMessage::AddSearch>) {
            if (m.search) handle_add_search(m.search);
          } else if constexpr (std::is_same_v<M, ProcessorMessage::RemoveSearch>) {
            if (m.search) handle_remove_search(m.search);
          } else if constexpr (std::is_same_v<M, ProcessorMessage::UpdateColumnConfig>) {
            handle_update_column_config(std::move(m.extraction), std::move(m.facet_columns));
          } else if constexpr (std::is_same_v<M, ProcessorMessage::ApplyFacetFilters>) {
            handle_apply_facet_filters(std::move(m.filter));
          } else if constexpr (std::is_same_v<M, ProcessorMessage::InitializeFacets>) {
            handle_initialize_facets(m.facet_columns);
          } else if constexpr (std::is_same_v<M, ProcessorMessage::Clear>) {
            handle_clear();
          }
        },
        message.value);
  } catch (const std::exception& e) {
    // A handler that fails must not end the tab's processing.
    QLOG_ERROR(kTarget, "Failed to handle a processor message: {}", e.what());
  }
  return true;
}

// [SECTION] NewLine
//
// Consecutive lines of a batch are taken in as one run: the work that needs no other
// line (UTF-8 repair, search tests, timestamp split; then building the line, column
// extraction and highlights) is shared with the helper threads, and everything that
// depends on order (ordering keys, the JSON memo, the insert and its bookkeeping) runs
// on this thread, line after line, exactly as if each line were handled alone.

struct LogProcessor::Intake {
  IncomingLine* in = nullptr;
  std::optional<DateTime> timestamp;
  std::string_view raw;
  std::optional<int64_t> key;
  CustomFields fields;  // the line's fields after extraction
  LineRef line;
};

bool LogProcessor::handle_batch(std::vector<ProcessorMessage>& batch) {
  std::size_t i = 0;
  while (i < batch.size()) {
    if (!std::holds_alternative<ProcessorMessage::NewLine>(batch[i].value)) {
      if (!handle(batch[i])) return false;
      ++i;
      continue;
    }
    run_.clear();
    for (; i < batch.size(); ++i) {
      auto* line = std::get_if<ProcessorMessage::NewLine>(&batch[i].value);
      if (line == nullptr) break;
      run_.push_back(&line->line);
    }
    const uint64_t first_id = message_counter_ + 1;
    message_counter_ += run_.size();
    take_in_lines(first_id);
  }
  return true;
}

void LogProcessor::take_in_lines(uint64_t first_id) {
  try {
    take_in(first_id);
  } catch (const std::exception& e) {
    QLOG_ERROR(kTarget, "Failed to take in {} lines: {}", run_.size(), e.what());
  }
  intake_.clear();
  run_.clear();
  matching_.clear();
  searches_.clear();
}

void LogProcessor::take_in(uint64_t first_id) {
  constexpr std::size_t kGrain = 64;
  const std::size_t n = run_.size();
  {
    const auto r = svc_->read();
    searches_ = r->searches;
  }
  search_list_->prepare(searches_);
  workers_.resize(pool_->helpers() + 1);
  const std::size_t ns = searches_.size();
  intake_.resize(n);
  hits_.assign(n * ns, 0);

  // Searches see the text as received, prefix and escape sequences included.
  const auto match_line = [&](WorkerState& w, std::size_t i) {
    Intake& item = intake_[i];
    IncomingLine& in = *run_[i];
    item.in = &in;
    // Searches, extraction and drawing all expect valid UTF-8; a line is never dropped.
    if (!in.utf8_valid) {
      if (in.block) {  // repaired in a copy of its own: the block is shared
        in.text.assign(in.piece);
        in.block.reset();
      }
      repair_utf8(in.text);
    }
    const std::string_view text = in.view();
    match_searches(w, text, hits_.data() + i * ns);
    // A search also matches a line by its custom fields.
    if (in.extra && ns > 0) {
      w.field_matches.match(searches_, w.regexes, *in.extra, hits_.data() + i * ns);
    }
    item.raw = text;
    if (is_live_ && !in.timestamp) {
      if (const auto split = split_timestamp_prefix(text)) {
        item.timestamp = split->timestamp;
        item.raw = split->data;
      }
    }
  };
  const auto build_line = [&](WorkerState& w, std::size_t i) {
    Intake& item = intake_[i];
    LineParts parts;
    parts.timestamp_ns = item.key;
    parts.timestamp = item.timestamp;
    parts.raw = item.raw;
    parts.line_id = LineId(first_id + i);
    parts.searches = search_set_of(w, hits_.data() + i * ns);
    const bool given_fields = item.in->extra.has_value();
    if (given_fields) parts.custom_fields = std::move(*item.in->extra);
    item.line = make_log_line(std::move(parts), &w.arena);
    std::optional<CustomFields> extracted;
    if (w.extraction) extracted = apply_extraction_logged(*item.line, *w.extraction, &w.scratch);
    // Highlights are computed when a row is drawn or a finding listed (and cached on
    // the line then): most lines are never looked at. The fields are read back only when
    // the extraction did not give them and the line came with some.
    if (extracted) {
      item.fields = std::move(*extracted);
    } else if (given_fields) {
      item.fields = item.line->custom_fields_unshared();  // no other thread sees it yet
    }
  };
  for (std::size_t i = 0; i < n; ++i) intake_[i].timestamp = run_[i]->timestamp;

  if (is_live_) {
    // A live line's time is found in its text, so the keys wait for a first pass.
    pool_->run(n, kGrain, [&](std::size_t begin, std::size_t end, std::size_t worker) {
      WorkerState& w = workers_[worker];
      sync_worker(w);
      for (std::size_t i = begin; i < end; ++i) match_line(w, i);
    });
  }
  // Keys in arrival order: a line without a time stays behind the line it continues.
  for (std::size_t i = 0; i < n; ++i) {
    Intake& item = intake_[i];
    if (item.timestamp) {
      item.key = ordering_key(*item.timestamp);
      last_timestamp_ns_ = item.key;
    } else {
      item.key = last_timestamp_ns_;
    }
  }

  // The helpers build the lines while this thread inserts, in order, those that are
  // built, and builds the next chunk itself when none is ready: neither waits for the
  // other. Other sources than live ones give the time with the line, and one pass matches
  // and builds each line while its text is in the cache. The line and the custom fields
  // extraction makes for it come from the worker's arena.
  constexpr std::size_t kInsertRun = 1024;
  constexpr std::size_t kMinInsertRun = 512;
  enum : uint8_t { kBuilding, kBuilt, kFailed };
  const std::size_t chunks = (n + kGrain - 1) / kGrain;
  const auto state = std::make_unique<std::atomic<uint8_t>[]>(chunks);
  const ParallelFor::Body build = [&](std::size_t begin, std::size_t end, std::size_t worker) {
    const auto mark = [&](uint8_t value) {
      for (std::size_t c = begin / kGrain; c * kGrain < end; ++c) {
        state[c].store(value, std::memory_order_release);
      }
    };
    try {
      WorkerState& w = workers_[worker];
      sync_worker(w);
      const LineArena::Use use(&w.arena);
      for (std::size_t i = begin; i < end; ++i) {
        if (!is_live_) match_line(w, i);
        build_line(w, i);
      }
    } catch (...) {
      mark(kFailed);
      throw;
    }
    mark(kBuilt);
  };
  ParallelFor::Pending building(*pool_, n, kGrain, build);
  std::size_t inserted = 0;
  std::size_t built_chunks = 0;
  while (inserted < n) {
    while (built_chunks < chunks && state[built_chunks].load(std::memory_order_acquire) == kBuilt) {
      ++built_chunks;
    }
    const std::size_t built = std::min(n, built_chunks * kGrain);
    // Runs of a few hundred lines at least, so that the store's write lock, which the UI
    // waits for to draw, is taken a few times a batch rather than once a chunk.
    if (built == n || built >= inserted + kMinInsertRun) {
      const std::size_t end = std::min(built, inserted + kInsertRun);
      insert_run(inserted, end, ns);
      inserted = end;
    } else if (built_chunks < chunks && state[built_chunks].load() == kFailed) {
      break;  // finish() tells why; the lines before it are in
    } else if (!building.help_once()) {
      std::this_thread::yield();  // a helper is building the next chunk
    }
  }
  building.finish();
}

// A run of lines goes in under one hold of the store's write lock (a lock per line would
// cost more than the insert itself); the run is short enough that readers barely notice.
// Each line's bookkeeping runs while the lock is held, after the line has its place.
void LogProcessor::insert_run(std::size_t start, std::size_t end, std::size_t ns) {
  auto store = all_lines_->write();
  passing_.clear();
  {
    RunLocks locks(*svc_);
    for (std::size_t i = start; i < end; ++i) {
      Intake& item = intake_[i];
      matching_.clear();
      const char* hits = hits_.data() + i * ns;
      for (std::size_t k = 0; k < ns; ++k) {
        if (hits[k] != 0) matching_.push_back(searches_[k]);
      }
      insert_line_locked(store, item.line);
      new_line_bookkeeping(item.line, item.fields, matching_, locks);
    }
  }
  // After the service's lock, as everywhere: the filtered store is never taken under it.
  if (!passing_.empty()) {
    auto filtered = filtered_->write();
    for (LineRef& line : passing_) filtered.push_back(std::move(line));
  }
}

std::optional<CustomFields> LogProcessor::apply_extraction_logged(
    LogLine& line, const ColumnExtraction& extraction, ExtractionScratch* scratch) {
  try {
    // Only the worker that builds a new line sees it.
    return apply_extraction(line, extraction, scratch, LineAccess::Fresh);
  } catch (const std::exception& e) {
    // The line is kept without the columns rather than lost.
    QLOG_ERROR(kTarget, "Failed to extract columns: {}", e.what());
    return line.custom_fields();
  }
}

namespace {

// record_line_hits for a line just built from `matching` (held, so all alive).
void record_new_line_hits(const LineRef& line,
                          const std::vector<std::shared_ptr<ActiveSearch>>& matching,
                          SearchSvc::State& state) {
  if (const auto ts = line->timestamp()) {
    const MinuteKey minute = minute_key(*ts);
    state.minutes.insert(minute);
    for (const auto& s : matching) ++state.timelines[s->id][minute];
  }
  for (const auto& s : matching) state.matches[s->id].push_back(line);
}

}  // namespace

// Runs under the all-lines store's write lock, with the service's locks of the run of
// lines it belongs to: a reader never sees half of a line's hits. A line that passes the
// facet filter is kept in passing_ for the filtered store.
void LogProcessor::new_line_bookkeeping(const LineRef& line, const CustomFields& fields,
                                        const std::vector<std::shared_ptr<ActiveSearch>>& matching,
                                        RunLocks& locks) {
  if (facet_filter_) {
    const bool passes = passes_facet_filter(*facet_filter_, fields);
    if (facet_columns_ && !reduced_filters_.empty())
      add_filtered_facet_values(fields, locks.facets());
    if (passes) {
      record_new_line_hits(line, matching, locks.state());
      passing_.push_back(line);
    }
    return;
  }
  const bool counts_facets = facet_columns_ && !facet_columns_->empty();
  // A line with nothing to count or record (no match, no timestamp for the minute keys:
  // most lines of a plain file) needs no hold of the service's lock.
  if (!counts_facets && matching.empty() && !line->timestamp()) return;
  if (counts_facets) add_facet_values(fields, locks.facets(), *facet_columns_);
  // Until the first filter the filtered store stays empty; the UI shows all lines.
  record_new_line_hits(line, matching, locks.state());
}

// [SECTION] AddSearch

void LogProcessor::handle_add_search(const std::shared_ptr<ActiveSearch>& search) {
  const std::size_t expected = line_count(all_lines_);
  // Chunked: a slice never waits for a long list to regrow.
  std::deque<AllPos> positions;
  MatchList list;
  TimelineBuckets buckets;

  // Existing lines are tested on their content (the prefix is gone by now). The helpers
  // test a run's texts, each with a private copy of the expression; the JSON test (its
  // memo is not shared) and everything kept in order stay on this thread.
  constexpr std::size_t kRunLines = 512;
  constexpr std::size_t kGrain = 64;
  std::vector<Regex> copies;
  for (std::size_t k = 0; k <= pool_->helpers(); ++k) copies.push_back(private_copy(search->regex));
  std::vector<char> text_hits;
  AllPos pos(0);
  const WalkEnd found = walk_store_runs(
      *all_lines_, expected, options_, kRunLines, [this] { return clear_pending(); },
      [&](const std::vector<const LineRef*>& lines) {
        text_hits.assign(lines.size(), 0);
        pool_->run(lines.size(), kGrain, [&](std::size_t begin, std::size_t end, std::size_t k) {
          for (std::size_t i = begin; i < end; ++i) {
            text_hits[i] = copies[k].is_match((*lines[i])->content()) ? 1 : 0;
          }
        });
        for (std::size_t i = 0; i < lines.size(); ++i, ++pos) {
          const LineRef& line = *lines[i];
          std::optional<CustomFields> fields;
          bool match = text_hits[i] != 0;
          if (!match) {
            fields = line->custom_fields();
            match = json_memo_->matches(search, *fields);
          }
          if (!match) continue;
          positions.push_back(pos);
          if (facet_filter_) {
            if (!fields) fields = line->custom_fields();
            if (passes_facet_filter(*facet_filter_, *fields)) list.push_back(line);
          } else {
            list.push_back(line);
          }
          // The buckets count every match, filtered or not, until the next filter rebuilds
          // them.
          if (const auto ts = line->timestamp()) ++buckets[minute_key(*ts)];
        }
      },
      [] {});
  if (found == WalkEnd::Cleared) {
    positions.clear();
    list.clear();
    buckets.clear();
  }

  svc_->write()->timelines[search->id] = std::move(buckets);

  const std::weak_ptr<ActiveSearch> weak = search;
  SearchSetEdit add([&](SearchRefs& refs) { refs.push_back(weak); });
  const WalkEnd marked = walk_positions(
      *all_lines_, positions, options_, [this] { return clear_pending(); },
      [&](const LineRef& line) {
        line->replace_searches(add);
        line->reset_highlights();  // computed again when next drawn
      });

  MatchList replaced;  // dropped after the lock
  {
    // The store is about to be emptied: the search starts with no lines.
    if (marked == WalkEnd::Cleared) std::swap(replaced, list);
    auto w = svc_->write();
    w->searches.push_back(search);
    std::swap(w->matches[search->id], list);
  }
}

// [SECTION] RemoveSearch

void LogProcessor::handle_remove_search(const std::shared_ptr<ActiveSearch>& search) {
  const Uuid id = search->id;
  // Taken out under the lock, dropped after it.
  MatchList old_matches;
  std::shared_ptr<ActiveSearch> old_search;
  TimelineBuckets old_buckets;
  {
    auto w = svc_->write();
    if (auto it = w->matches.find(id); it != w->matches.end()) {
      old_matches = std::move(it->second);
      w->matches.erase(it);
    }
    auto& searches = w->searches;
    const auto it =
        std::find_if(searches.begin(), searches.end(), [&](const auto& s) { return s->id == id; });
    if (it != searches.end()) {
      old_search = std::move(*it);
      searches.erase(it);
    }
    if (auto t = w->timelines.find(id); t != w->timelines.end()) {
      old_buckets = std::move(t->second);
      w->timelines.erase(t);
    }
  }

  // Keeps the references that lead to a live search with another id.
  const auto stays = [&](const std::weak_ptr<ActiveSearch>& ref) {
    const auto s = ref.lock();
    return s && s->id != id;
  };
  SearchSetEdit remove(
      [&](SearchRefs& refs) { std::erase_if(refs, [&](const auto& r) { return !stays(r); }); });
  const std::size_t expected = line_count(all_lines_);
  walk_store(
      *all_lines_, expected, options_, [this] { return clear_pending(); },
      [&](const LineRef& line, AllPos) {
        bool changes = false;
        line->read_searches([&](const SearchRefs& refs) {
          changes = std::any_of(refs.begin(), refs.end(), [&](const auto& r) { return !stays(r); });
        });
        if (!changes) return;  // its highlights are still right
        line->replace_searches(remove);
        line->reset_highlights();  // computed again when next drawn
      },
      [] {});
}

// [SECTION] UpdateColumnConfig

void LogProcessor::handle_update_column_config(ColumnExtraction extraction, FacetColumns columns) {
  FacetCounts old_counts;  // dropped after the lock
  {
    const auto r = svc_->read();
    std::swap(old_counts, *r.facets_mut());
  }
  // The workers take their private copies of the new extraction as they do for new
  // lines. No line arrives during the pass.
  std::optional<ColumnExtraction> previous = std::move(column_extraction_);
  column_extraction_ = std::move(extraction);
  ++extraction_generation_;
  workers_.resize(pool_->helpers() + 1);
  for (WorkerState& w : workers_) w.facet_delta.clear();

  // Searches are not tested again: match lists, buckets and the filtered store stay.
  constexpr std::size_t kRunLines = 512;
  constexpr std::size_t kGrain = 32;
  const std::size_t expected = line_count(all_lines_);
  try {
    walk_store_runs(
        *all_lines_, expected, options_, kRunLines, [this] { return clear_pending(); },
        [&](const std::vector<const LineRef*>& lines) {
          pool_->run(lines.size(), kGrain, [&](std::size_t begin, std::size_t end, std::size_t k) {
            WorkerState& w = workers_[k];
            sync_worker(w);
            const LineArena::Use use(&w.arena);
            for (std::size_t i = begin; i < end; ++i) {
              LogLine& line = **lines[i];
              const CustomFields before = line.custom_fields();
              const CustomFields after =
                  apply_extraction(line, *w.extraction, &w.scratch).value_or(before);
              add_facet_values(after, w.facet_delta, columns);
              // Computed again when next drawn.
              if (!after.shares_storage_with(before)) line.reset_highlights();
            }
          });
        },
        [&] {
          for (WorkerState& w : workers_) merge_facet_counts(w.facet_delta);
        });
  } catch (...) {
    // The set was not applied: new lines keep the extraction they had.
    column_extraction_ = std::move(previous);
    ++extraction_generation_;
    throw;
  }
  facet_columns_ = std::move(columns);
  refresh_reduced_filters();
}

// [SECTION] ApplyFacetFilters

void LogProcessor::handle_apply_facet_filters(FacetFilter filter) {
  filter.drop_inactive_values();

  {
    std::vector<MatchList> old_lists;  // dropped after the lock
    SearchMap<TimelineBuckets> old_timelines;
    {
      auto w = svc_->write();
      w->facet_filter_active = filter.active_count() != 0;
      old_timelines.swap(w->timelines);
      w->minutes.clear();
      old_lists.reserve(w->matches.size());
      for (auto& [id, list] : w->matches) old_lists.push_back(std::exchange(list, {}));
    }
  }
  {
    std::vector<std::unique_ptr<LineBlock>> old_filtered;
    {
      auto w = filtered_->write();
      old_filtered = w.take_all();
    }
  }

  facet_filter_ = std::move(filter);
  refresh_reduced_filters();
  const FacetFilter& active = *facet_filter_;
  const std::size_t expected = line_count(all_lines_);

  // The hits are gathered here and published in one short hold at the end: recorded
  // slice by slice under the service's lock they would keep the UI's frame waiting
  // (a million lines of hits make long lists). The filtered store fills slice by slice.
  SearchSvc::State found;
  std::vector<LineRef> passing;
  const WalkEnd walked = walk_store(
      *all_lines_, expected, options_, [this] { return clear_pending(); },
      [&](const LineRef& line, AllPos) {
        if (!passes_facet_filter(active, *line)) return;
        record_line_hits_locked(line, line->searches(), found);
        passing.push_back(line);
      },
      [&] {
        if (passing.empty()) return;
        {
          auto w = filtered_->write();
          for (LineRef& l : passing) w.push_back(std::move(l));
        }
        passing.clear();
      });
  if (walked != WalkEnd::Cleared) {
    auto w = svc_->write();
    for (auto& [id, list] : found.matches) std::swap(w->matches[id], list);
    std::swap(w->timelines, found.timelines);
    std::swap(w->minutes, found.minutes);
  }

  if (!facet_columns_) return;
  {
    const auto r = svc_->read();
    const auto counts = r.facets_mut();
    for (auto& [column, values] : *counts) {
      for (auto& [value, count] : values) count = 0;
    }
  }
  FacetCounts delta;
  walk_store(
      *all_lines_, expected, options_, [this] { return clear_pending(); },
      [&](const LineRef& line, AllPos) {
        const CustomFields fields = line->custom_fields();
        if (active.active_count() == 0) {
          add_facet_values(fields, delta, *facet_columns_);
        } else {
          add_filtered_facet_values(fields, delta);
        }
      },
      [&] { merge_facet_counts(delta); });
}

// [SECTION] InitializeFacets

void LogProcessor::handle_initialize_facets(const FacetColumns& columns) {
  QLOG_INFO(kTarget, "InitializeFacets received with tags: {}", facet_set_text(columns));
  FacetCounts old_counts;  // dropped after the lock
  {
    const auto r = svc_->read();
    std::swap(old_counts, *r.facets_mut());
  }
  const std::size_t expected = line_count(all_lines_);
  FacetCounts delta;
  walk_store(
      *all_lines_, expected, options_, [this] { return clear_pending(); },
      [&](const LineRef& line, AllPos) { add_facet_values(line->custom_fields(), delta, columns); },
      [&] { merge_facet_counts(delta); });
  facet_columns_ = columns;
  refresh_reduced_filters();
  bool has_data = false;
  {
    const auto r = svc_->read();
    has_data = !r.facets()->empty();
  }
  QLOG_INFO(kTarget, "Facets initialized for {} existing log lines. has_data={}", expected,
            has_data);
}

// [SECTION] Clear
//
// Everything that points at lines goes, under the locks in their order (all-lines
// store, filtered store, SearchSvc, facet counts), so a reader never sees one emptied
// without the others. The searches, the facet columns and the facet filter stay: the
// facets pane keeps every column and the values the filter names (at 0), so that the
// user can still lift a filter that hides everything. What was taken out is dropped
// after the locks (a million lines take a while to let go).

bool LogProcessor::clear_pending() const {
  return svc_ && svc_->clears_requested() > clears_handled_;
}

void LogProcessor::handle_clear() {
  ++clears_handled_;
  std::vector<std::unique_ptr<LineBlock>> old_lines;
  std::vector<std::unique_ptr<LineBlock>> old_filtered;
  std::vector<MatchList> old_lists;
  SearchMap<TimelineBuckets> old_timelines;
  FacetCounts old_counts;
  {
    auto all = all_lines_->write();
    auto filtered = filtered_->write();
    auto w = svc_->write();
    old_lines = all.take_all();
    old_filtered = filtered.take_all();
    old_lists.reserve(w->matches.size());
    for (auto& [id, list] : w->matches) old_lists.push_back(std::exchange(list, {}));
    old_timelines.swap(w->timelines);
    w->minutes.clear();
    const auto counts = w.facets_mut();
    old_counts.swap(*counts);
    for (const auto& [column, values] : old_counts) (*counts)[column];
    if (facet_filter_) {
      for (const auto& [column, values] : facet_filter_->columns()) {
        for (const auto& [value, state] : values) {
          if (state != FacetValueState::None) (*counts)[column].emplace(value, 0);
        }
      }
    }
  }
}

// [SECTION] Facet helpers

void LogProcessor::refresh_reduced_filters() {
  reduced_filters_.clear();
  if (!facet_filter_ || !facet_columns_) return;
  for (const std::string& column : *facet_columns_) {
    reduced_filters_.emplace_back(column, facet_filter_without(*facet_filter_, column));
  }
}

// Counts the line in each facet column whose reduced filter it passes.
void LogProcessor::add_filtered_facet_values(const CustomFields& fields,
                                             FacetCounts& counts) const {
  for (const auto& [column, reduced] : reduced_filters_) {
    const auto value = fields.find(column);
    if (value && passes_facet_filter(reduced, fields)) {
      increment_facet_count(counts, column, value->text());
    }
  }
}

void LogProcessor::merge_facet_counts(FacetCounts& delta) {
  if (delta.empty()) return;
  {
    const auto r = svc_->read();
    const auto counts = r.facets_mut();
    for (auto& [column, values] : delta) {
      auto col = counts->find(column);
      if (col == counts->end()) col = counts->emplace(column, FacetValueCounts{}).first;
      for (auto& [value, n] : values) {
        auto val = col->second.find(value);
        if (val == col->second.end()) val = col->second.emplace(value, 0).first;
        val->second += n;
      }
    }
  }
  delta.clear();
}

// [SECTION] The task

boost::asio::awaitable<void> run_log_processor(std::function<void()> on_update,
                                               std::shared_ptr<AllLinesStore> all_lines,
                                               std::shared_ptr<FilteredStore> filtered,
                                               std::shared_ptr<SearchSvc> search_svc,
                                               ProcessorReceiver receiver, bool is_live,
                                               ProcessorOptions options) {
  LogProcessor processor(std::move(on_update), std::move(all_lines), std::move(filtered),
                         std::move(search_svc), is_live, options);
  Interval interval(co_await boost::asio::this_coro::executor, std::chrono::milliseconds(1));
  std::vector<ProcessorMessage> batch;
  batch.reserve(kProcessorBatchLimit);
  for (bool open = true; open;) {
    // One tick and one batch per cycle; a batch is whatever is ready, up to the limit.
    co_await interval.tick();
    batch.clear();
    if (co_await receiver.recv_many(batch, kProcessorBatchLimit) == 0) break;
    open = processor.handle_batch(batch);
    if (open) processor.end_batch();
  }
  QLOG_INFO(kTarget, "Closing stream");
  // Messages behind Close and whatever is still queued are dropped unhandled; later
  // sends fail at the sender.
  batch.clear();
  processor.release();
  receiver = ProcessorReceiver{};
}

// Column names as a debug listing: {"Container", "Pod"}; quotes, backslashes and control
// characters escaped.
std::string facet_set_text(const FacetColumns& names) {
  std::string out = "{";
  bool first = true;
  for (const std::string& name : names) {
    if (!first) out += ", ";
    first = false;
    out += '"';
    append_escaped(out, name, /*escape_del=*/true);
    out += '"';
  }
  out += '}';
  return out;
}

}  // namespace quorvil
