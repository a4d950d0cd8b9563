// The log processor of one tab: the only place where lines are built and put in time
// order, where a Kubernetes timestamp prefix is split off, columns are extracted,
// searches applied and facet values counted and filtered.
//
// Index: The timestamp prefix, ProcessorOptions, LogProcessor, The task.
//
// The timestamp prefix: TIMESTAMP_LINE_REGEX, TimestampSplit, split_timestamp_prefix.
// LogProcessor: the synchronous handlers. The task: run_log_processor, which feeds them
// from the channel, and facet_set_text for its records.
//
// Locks. The processor takes a tab's locks per message and per line, never across a
// batch. It is the only writer of the line stores (the UI only reads them), so a pass
// over the whole store (a new or removed search, a facet filter, a column extraction,
// facet initialisation) sees the same lines from its first slice to its last. It walks
// them in slices all the same: each slice takes at most ProcessorOptions::slice_budget
// and slice_lines and publishes its results (match lists, facet counts, filtered lines),
// so what the UI draws fills in as the pass goes and each hold of the search service's
// or the filtered store's write lock stays short. "Clear log data" is a message like the
// others (Clear); a pass that learns that one is on its way
// (SearchSvc::clears_requested) stops at its next slice instead of working on lines
// about to go.
#pragma once

#include <boost/asio/awaitable.hpp>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "core/regex.h"
#include "model/column_extraction.h"
#include "model/date_time.h"
#include "model/facets.h"
#include "model/line_store.h"
#include "model/parallel_for.h"
#include "model/processor_message.h"
#include "model/search_svc.h"

namespace quorvil {

// [SECTION] The timestamp prefix

// The Kubernetes timestamp prefix of a live line (the dot before the nine digits is
// unescaped and so matches any character). Compiled on first use, shared by every
// processor of the process.
inline constexpr std::string_view kTimestampLinePattern =
    R"((?P<timestamp>\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}.\d{9}Z)\s(?P<data>.*))";

struct TimestampLineRegexHandle {
  const Regex& operator*() const;
  const Regex* operator->() const { return &**this; }
};
inline constexpr TimestampLineRegexHandle TIMESTAMP_LINE_REGEX{};

struct TimestampSplit {
  DateTime timestamp;     // UTC
  std::string_view data;  // the text behind the prefix
};

// The first match of TIMESTAMP_LINE_REGEX in the text, when its timestamp parses as
// RFC 3339; none otherwise (the line then has no timestamp and keeps its whole text).
std::optional<TimestampSplit> split_timestamp_prefix(std::string_view text);

// [SECTION] ProcessorOptions

struct ProcessorOptions {
  // The longest a slice of a whole-store pass runs: between two slices the pass
  // publishes what it found and looks whether a clear is on its way.
  std::chrono::microseconds slice_budget{2000};
  // The most lines a slice takes: its results are published in one hold of the search
  // service's lock, which grows with the lines.
  std::size_t slice_lines = 4096;
  // Called between two slices of a pass, with no lock held (tests use it to send what
  // the UI would send while a pass runs).
  std::function<void()> between_slices;
  // Called at the end of every slice, still under its locks, with how long the slice
  // has held the store's lock: wall time, and the processor thread's CPU time in it
  // (wall time less any time the system gave the CPU to others). Benchmarks measure the
  // longest hold with it.
  std::function<void(std::chrono::nanoseconds wall, std::chrono::nanoseconds cpu)> slice_held;
  // Threads that share the per-line work of long runs of lines with the processor
  // (started on the first such run); 0 keeps all work on the processor's thread.
  std::size_t helper_threads = default_helper_threads();

  static std::size_t default_helper_threads();
};

// [SECTION] LogProcessor

// The handlers, driven one message at a time. run_log_processor feeds it from the
// channel; tests drive it directly.
class LogProcessor {
 public:
  LogProcessor(std::function<void()> on_update, std::shared_ptr<AllLinesStore> all_lines,
               std::shared_ptr<FilteredStore> filtered, std::shared_ptr<SearchSvc> search_svc,
               bool is_live, ProcessorOptions options = {});
  ~LogProcessor();
  LogProcessor(const LogProcessor&) = delete;
  LogProcessor& operator=(const LogProcessor&) = delete;

  // Counts and handles one message; false when it was Close (the processor is over and
  // the rest of the batch must be dropped). Never throws: a handler that fails is logged
  // and the processor goes on.
  bool handle(ProcessorMessage& message);

  // Handles a batch in order, as handle() would message by message, but takes in each
  // run of consecutive lines together; false when a Close ended it (the messages behind
  // it are left unhandled).
  bool handle_batch(std::vector<ProcessorMessage>& batch);

  // After the last message of a batch: tells the UI (on_update).
  void end_batch();

  // Lets go of the stores, the search service and the callback.
  void release();

  // Messages taken so far (a line's id is the count when it arrived).
  uint64_t message_counter() const { return message_counter_; }
  std::optional<int64_t> last_timestamp_ns() const { return last_timestamp_ns_; }
  const std::optional<FacetColumns>& facet_columns() const { return facet_columns_; }
  const std::optional<FacetFilter>& facet_filter() const { return facet_filter_; }
  bool has_column_extraction() const { return column_extraction_.has_value(); }

 private:
  class JsonMatchMemo;
  class SearchList;
  struct WorkerState;
  struct Intake;

  void sync_worker(WorkerState& w) const;
  void match_searches(WorkerState& w, std::string_view text, char* hits) const;
  // The shared list of the searches whose hits are set (hits[k] for searches_[k]).
  SearchSet search_set_of(WorkerState& w, const char* hits) const;
  void take_in_lines(uint64_t first_id);  // the lines in run_
  void take_in(uint64_t first_id);
  void insert_run(std::size_t start, std::size_t end, std::size_t searches);
  // The fields the extraction left on the line, as apply_extraction gives them.
  static std::optional<CustomFields> apply_extraction_logged(LogLine& line,
                                                             const ColumnExtraction& extraction,
                                                             ExtractionScratch* scratch);
  void handle_add_search(const std::shared_ptr<ActiveSearch>& search);
  void handle_remove_search(const std::shared_ptr<ActiveSearch>& search);
  void handle_update_column_config(ColumnExtraction extraction, FacetColumns columns);
  void handle_apply_facet_filters(FacetFilter filter);
  void handle_initialize_facets(const FacetColumns& columns);
  void handle_clear();
  // A clear was sent that this processor has not handled yet.
  bool clear_pending() const;

  // The search service's locks for a run of new lines: each taken on first need and
  // held to the run's end (the facet counts' lock under the service's).
  class RunLocks {
   public:
    explicit RunLocks(SearchSvc& svc) : svc_(svc) {}
    SearchSvc::State& state() {
      if (!writer_) writer_.emplace(svc_.write());
      return **writer_;
    }
    FacetCounts& facets() {
      state();
      if (!facets_) facets_.emplace(writer_->facets_mut());
      return **facets_;
    }

   private:
    SearchSvc& svc_;
    std::optional<SearchSvc::Writer> writer_;
    std::optional<SearchSvc::FacetsWriter> facets_;  // let go of first
  };
  void new_line_bookkeeping(const LineRef& line, const CustomFields& fields,
                            const std::vector<std::shared_ptr<ActiveSearch>>& matching,
                            RunLocks& locks);
  void refresh_reduced_filters();
  void add_filtered_facet_values(const CustomFields& fields, FacetCounts& counts) const;
  void merge_facet_counts(FacetCounts& delta);

  std::function<void()> on_update_;
  std::shared_ptr<AllLinesStore> all_lines_;
  std::shared_ptr<FilteredStore> filtered_;
  std::shared_ptr<SearchSvc> svc_;
  const bool is_live_;
  const ProcessorOptions options_;

  std::optional<int64_t> last_timestamp_ns_;
  std::optional<FacetColumns> facet_columns_;
  std::optional<ColumnExtraction> column_extraction_;
  std::optional<FacetFilter> facet_filter_;
  uint64_t message_counter_ = 0;
  uint64_t clears_handled_ = 0;

  // facet_filter_ without each facet column, made once per filter or column change
  // instead of once per line.
  std::vector<std::pair<std::string, FacetFilter>> reduced_filters_;
  std::unique_ptr<JsonMatchMemo> json_memo_;
  std::unique_ptr<SearchList> search_list_;
  std::vector<WorkerState> workers_;  // one per worker of pool_
  uint64_t extraction_generation_ = 0;
  std::unique_ptr<ParallelFor> pool_;
  // Scratch of the run of lines being taken in, kept to save allocations.
  std::vector<IncomingLine*> run_;
  std::vector<Intake> intake_;
  std::vector<std::shared_ptr<ActiveSearch>> searches_;
  std::vector<char> hits_;  // line x search
  std::vector<std::shared_ptr<ActiveSearch>> matching_;
  std::vector<LineRef> passing_;  // of a run: the lines for the filtered store
};

// [SECTION] The task

// The processor task of a tab: takes batches of up to kProcessorBatchLimit messages, at
// most one batch per tick of a 1 ms interval (missed ticks are caught up, not skipped),
// handles them in order and calls `on_update` after each batch. Ends on Close (dropping
// the rest of that batch without on_update) or when every sender is gone, logging
// "Closing stream", and lets go of everything it holds.
boost::asio::awaitable<void> run_log_processor(std::function<void()> on_update,
                                               std::shared_ptr<AllLinesStore> all_lines,
                                               std::shared_ptr<FilteredStore> filtered,
                                               std::shared_ptr<SearchSvc> search_svc,
                                               ProcessorReceiver receiver, bool is_live,
                                               ProcessorOptions options = {});

// Column names as a debug listing, as the log records show them: {"Container", "Pod"}.
std::string facet_set_text(const FacetColumns& names);

}  // namespace quorvil
