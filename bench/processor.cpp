// Lines per second through a tab's processor, end to end through its channel on a
// runtime, heap bytes per line, and how long whole-store passes keep the UI waiting.
//
// Index: Heap in use, Line texts, Producers, Lock probes, One scenario run,
// Whole-store passes on the store of a finished run, The grep baseline, main.
//
// Scenarios: (a) 1,000,000 live lines of about 120 bytes with Kubernetes timestamp
// prefixes in time order, searches "Errors" and "Warnings", facet columns Pod and
// Container; (b) the same lines from ten containers whose backlogs arrive one container
// after the other, interleaved in time; (c) ten searches; (d) an active facet filter;
// (e) AddSearch, RemoveSearch, ApplyFacetFilters, UpdateColumnConfig and InitializeFacets
// on the store of (a), with the longest wait a UI thread saw on each lock meanwhile.
//
// The environment variable HELPERS sets the processor's helper threads for the runs on a
// runtime (default: ProcessorOptions::default_helper_threads()).
//
// Prints figures only; never fails on speed.
#include <malloc.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "model/config.h"
#include "model/line_arena.h"
#include "model/log_processor.h"

// [SECTION] Heap in use
// From the allocator's own books (every arena), plus the chunks of the line arenas,
// which hold the line records outside the heap. Counting in a replaced operator new
// would put one shared counter on every allocation of every thread, which is what the
// helper threads then measure.

namespace {
long long heap_in_use() {
  const struct mallinfo2 mi = mallinfo2();
  return static_cast<long long>(mi.uordblks + mi.hblkhd + quorvil::LineArena::mapped_bytes());
}
}  // namespace

namespace quorvil {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr long kLines = 1'000'000;
constexpr int kContainers = 10;
constexpr long kStepNs = 1'000'000;  // 1 ms between lines: a million lines span 17 minutes

double seconds_since(Clock::time_point t0) {
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

// [SECTION] Line texts

// "2024-05-01T10:mm:ss.fffffffffZ " for an offset from 10:00:00 in nanoseconds.
void write_prefix(char* out, long offset_ns) {
  const long total_s = offset_ns / 1'000'000'000;
  const long frac = offset_ns % 1'000'000'000;
  std::snprintf(out, 64, "2024-05-01T%02ld:%02ld:%02ld.%09ldZ ", 10 + total_s / 3600,
                (total_s / 60) % 60, total_s % 60, frac);
}

// About 120 bytes with the prefix; one line in 20 is an error, one in 25 a warning.
std::string line_text(long i, int container) {
  char buf[256];
  write_prefix(buf, i * kStepNs);
  const char* level = "INFO ";
  const char* tail = "handled";
  if (i % 20 == 7) {
    level = "ERROR";
    tail = "failed";
  } else if (i % 25 == 3) {
    level = "WARN ";
    tail = "slow";
  }
  std::snprintf(buf + 31, sizeof buf - 31,
                "%s [worker-%02d] request id=%08ld %s in %4ld ms path=/api/v1/orders/%06ld "
                "status=200",
                level, container, i, tail, i % 997, i % 100'000);
  return buf;
}

std::vector<CustomFields> container_fields() {
  std::vector<CustomFields> out;
  for (int c = 0; c < kContainers; ++c) {
    out.push_back(CustomFields::from_members(
        {{"Pod", FieldValue::string("checkout-service-7d9f8b6c5-x" + std::to_string(c))},
         {"Container", FieldValue::string("app-" + std::to_string(c))}}));
  }
  return out;
}

struct Arrival {
  long time_index;  // position in time order
  int container;
};

// (a): time order, the containers taking turns.
std::vector<Arrival> in_time_order() {
  std::vector<Arrival> out;
  out.reserve(kLines);
  for (long i = 0; i < kLines; ++i) out.push_back({i, static_cast<int>(i % kContainers)});
  return out;
}

// (b): each container's backlog (interleaved in time with the others') in one piece, one
// container after the other.
std::vector<Arrival> backlogs() {
  std::vector<Arrival> out;
  out.reserve(kLines);
  for (int c = 0; c < kContainers; ++c) {
    for (long j = 0; j < kLines / kContainers; ++j) out.push_back({j * kContainers + c, c});
  }
  return out;
}

// [SECTION] Producers
// The messages are made before the clock starts (making the texts is the
// source's work, not the processor's); a runtime task then sends them as a container
// stream does.

std::vector<ProcessorMessage> make_messages(const std::vector<Arrival>& arrivals,
                                            const std::vector<CustomFields>& fields) {
  std::vector<ProcessorMessage> out;
  out.reserve(arrivals.size());
  for (const Arrival& a : arrivals) {
    out.emplace_back(ProcessorMessage::NewLine{
        IncomingLine{line_text(a.time_index, a.container), fields[a.container], std::nullopt}});
  }
  return out;
}

boost::asio::awaitable<void> produce(ProcessorSender tx, std::vector<ProcessorMessage>* messages) {
  for (ProcessorMessage& m : *messages) {
    // Moved into a named value first: g++ 12 mishandles non-trivial temporaries inside a
    // co_await expression (they are copied bitwise into the frame and destroyed twice).
    ProcessorMessage message = std::move(m);
    auto sent = co_await tx.async_send(std::move(message));
    if (!sent) co_return;
  }
}

// [SECTION] Lock probes
// What a UI thread would wait for while the processor works.

struct Probe {
  std::atomic<bool> stop{false};
  std::atomic<long long> worst_read_all_ns{0};
  std::atomic<long long> worst_read_filtered_ns{0};
  std::atomic<long long> worst_read_svc_ns{0};
  std::atomic<long long> worst_write_svc_ns{0};
  std::vector<std::thread> threads;

  static void raise(std::atomic<long long>& worst, Clock::time_point t0) {
    const long long ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - t0).count();
    long long cur = worst.load();
    while (ns > cur && !worst.compare_exchange_weak(cur, ns)) {
    }
  }

  void start(const std::shared_ptr<AllLinesStore>& all,
             const std::shared_ptr<FilteredStore>& filtered,
             const std::shared_ptr<SearchSvc>& svc) {
    // Readers as the UI's frame takes them: one of the tab's locks at a time.
    threads.emplace_back([this, all, filtered, svc] {
      while (!stop) {
        auto t0 = Clock::now();
        {
          auto r = all->read();
          raise(worst_read_all_ns, t0);
        }
        t0 = Clock::now();
        {
          auto r = filtered->read();
          raise(worst_read_filtered_ns, t0);
        }
        t0 = Clock::now();
        {
          auto r = svc->read();
          auto f = r.facets();
          raise(worst_read_svc_ns, t0);
        }
        std::this_thread::sleep_for(200us);
      }
    });
    // A writer as the UI's rare one ("Facet view" toggle): it waits for readers too, so
    // it sees every hold of the processor, read or write. Only the processor writes the
    // line stores ("Clear log data" is a message to it), so no probe writes them.
    threads.emplace_back([this, svc] {
      while (!stop) {
        auto t0 = Clock::now();
        {
          auto w = svc->write();
          raise(worst_write_svc_ns, t0);
        }
        std::this_thread::sleep_for(500us);
      }
    });
  }

  void finish() {
    stop = true;
    for (auto& t : threads) t.join();
    threads.clear();
  }

  void print(const char* what) const {
    auto ms = [](const std::atomic<long long>& v) { return static_cast<double>(v.load()) / 1e6; };
    std::printf(
        "    %-22s longest UI wait (ms): read all-lines %.2f, read filtered %.2f, read "
        "search service %.2f; write search service %.2f\n",
        what, ms(worst_read_all_ns), ms(worst_read_filtered_ns), ms(worst_read_svc_ns),
        ms(worst_write_svc_ns));
  }
};

// [SECTION] One scenario run

// The longest slice hold the processor reported, in wall and in CPU time.
std::atomic<long long> g_longest_slice_ns{0};
std::atomic<long long> g_longest_slice_cpu_ns{0};

void raise_to(std::atomic<long long>& worst, long long v) {
  long long cur = worst.load();
  while (v > cur && !worst.compare_exchange_weak(cur, v)) {
  }
}

struct Run {
  std::unique_ptr<Runtime> rt;
  std::shared_ptr<AllLinesStore> all = AllLinesStore::make();
  std::shared_ptr<FilteredStore> filtered = FilteredStore::make();
  std::shared_ptr<SearchSvc> svc;
  ProcessorSender tx;
  std::atomic<long> updates{0};
  Promise<Result<void>> done;
};

std::vector<std::shared_ptr<ActiveSearch>> builtin_searches() {
  std::vector<std::shared_ptr<ActiveSearch>> out;
  for (const SavedSearch& s : default_saved_searches()) out.push_back(search_from_saved(s));
  return out;
}

std::vector<std::shared_ptr<ActiveSearch>> ten_searches() {
  auto out = builtin_searches();
  const char* more[] = {
      "timeout",      R"(id=\d+5\b)", "/api/v1/orders/0000",
      "worker-0[37]", R"(\d{3} ms)",  "status=5\\d\\d",
      "(?i)slow",     "payment",
  };
  for (const char* p : more) {
    out.push_back(std::make_shared<ActiveSearch>(*Regex::compile(p), new_uuid_v4(),
                                                 SearchLabel{p, U'\u23FA', Rgba{}}));
  }
  return out;
}

void start(Run& run, std::vector<std::shared_ptr<ActiveSearch>> searches) {
  RuntimeOptions o;
  run.rt = std::make_unique<Runtime>(o);
  auto [tx, rx] = make_processor_channel();
  run.svc = SearchSvc::create(tx, std::move(searches));
  run.tx = std::move(tx);
  ProcessorOptions options;
  if (const char* h = std::getenv("HELPERS")) options.helper_threads = std::strtoul(h, nullptr, 10);
  options.slice_held = [](std::chrono::nanoseconds wall, std::chrono::nanoseconds cpu) {
    raise_to(g_longest_slice_ns, wall.count());
    raise_to(g_longest_slice_cpu_ns, cpu.count());
  };
  run.done = run.rt->spawn(run_log_processor([&run] { run.updates.fetch_add(1); }, run.all,
                                             run.filtered, run.svc, std::move(rx), true, options));
}

void stop(Run& run) {
  (void)send_close(run.tx);
  run.done.wait_for(60s);
  run.rt.reset();
}

// Waits until every message sent so far has been handled (a batch ends with on_update).
void settle(Run& run, long lines) {
  while (line_count(run.all) < static_cast<std::size_t>(lines)) std::this_thread::sleep_for(200us);
}

struct Figures {
  double seconds;
  double lines_per_second;
  double bytes_per_line;
};

Figures feed(Run& run, const std::vector<Arrival>& arrivals,
             const std::vector<CustomFields>& fields) {
  const long long heap0 = heap_in_use();
  std::vector<ProcessorMessage> messages = make_messages(arrivals, fields);
  const auto t0 = Clock::now();
  run.rt->spawn_detached(produce(run.tx, &messages), "producer");
  settle(run, static_cast<long>(arrivals.size()));
  const double s = seconds_since(t0);
  std::this_thread::sleep_for(20ms);  // let the last batch's temporaries go
  std::vector<ProcessorMessage>().swap(messages);
  const double bytes =
      static_cast<double>(heap_in_use() - heap0) / static_cast<double>(arrivals.size());
  return {s, static_cast<double>(arrivals.size()) / s, bytes};
}

void print_figures(const char* name, const Figures& f, const Run& run) {
  const auto r = run.svc->read();
  std::size_t hits = 0;
  for (const auto& [id, list] : r->matches) hits += list.size();
  std::printf(
      "%-52s %6.2f s  %9.0f lines/s  %6.0f heap bytes/line  (%zu hits, %zu filtered, %ld "
      "batches)\n",
      name, f.seconds, f.lines_per_second, f.bytes_per_line, hits, run.filtered->read().size(),
      run.updates.load());
}

// The handlers alone on this thread, in batches as the task takes them, no channel and
// no runtime: the processor's own cost per line. CPU time is that of this thread only, so
// with helpers it leaves out their share; wall time is what counts then.
void core_only(const std::vector<Arrival>& arrivals, const std::vector<CustomFields>& fields,
               std::size_t helpers) {
  auto [tx, rx] = make_processor_channel();
  auto all = AllLinesStore::make();
  auto svc = SearchSvc::create(tx, builtin_searches());
  ProcessorOptions options;
  options.helper_threads = helpers;
  LogProcessor processor([] {}, all, FilteredStore::make(), svc, true, options);
  std::vector<ProcessorMessage> messages = make_messages(arrivals, fields);
  timespec c0{};
  timespec c1{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c0);
  const auto t0 = Clock::now();
  std::vector<ProcessorMessage> batch;
  for (std::size_t i = 0; i < messages.size(); i += kProcessorBatchLimit) {
    batch.clear();
    const std::size_t end = std::min(messages.size(), i + kProcessorBatchLimit);
    for (std::size_t j = i; j < end; ++j) batch.push_back(std::move(messages[j]));
    processor.handle_batch(batch);
  }
  const double wall = seconds_since(t0);
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &c1);
  const double cpu = static_cast<double>(c1.tv_sec - c0.tv_sec) +
                     static_cast<double>(c1.tv_nsec - c0.tv_nsec) / 1e9;
  std::printf(
      "(a) handlers alone, %zu helper threads: %.2f s wall (%.0f lines/s), %.2f s CPU "
      "on the processor's thread\n",
      helpers, wall, static_cast<double>(arrivals.size()) / wall, cpu);
}

// The same messages through the channel to a receiver that only drops them: the ceiling
// that the producer and the channel set for the figures above.
boost::asio::awaitable<void> drain(ProcessorReceiver rx, std::atomic<long>* taken) {
  std::vector<ProcessorMessage> batch;
  for (;;) {
    batch.clear();
    const std::size_t n = co_await rx.recv_many(batch, kProcessorBatchLimit);
    if (n == 0) co_return;
    taken->fetch_add(static_cast<long>(n));
  }
}

void channel_only(const std::vector<Arrival>& arrivals, const std::vector<CustomFields>& fields) {
  Runtime rt;
  auto [tx, rx] = make_processor_channel();
  std::atomic<long> taken{0};
  std::vector<ProcessorMessage> messages = make_messages(arrivals, fields);
  auto done = rt.spawn(drain(std::move(rx), &taken));
  const auto t0 = Clock::now();
  rt.spawn_detached(produce(tx, &messages), "producer");
  while (taken.load() < static_cast<long>(arrivals.size())) std::this_thread::sleep_for(200us);
  const double s = seconds_since(t0);
  tx.reset();
  done.wait_for(10s);
  std::printf("channel alone (one producer task, a receiver that drops): %.2f s (%.0f lines/s)\n",
              s, static_cast<double>(arrivals.size()) / s);
}

// [SECTION] Whole-store passes on the store of a finished run

// Sends `send` and waits for the batch that holds it to end.
template <typename Send>
double timed_pass(Run& run, const char* name, Send&& send) {
  Probe probe;
  probe.start(run.all, run.filtered, run.svc);
  std::this_thread::sleep_for(5ms);
  const long before = run.updates.load();
  g_longest_slice_ns = 0;
  g_longest_slice_cpu_ns = 0;
  const auto t0 = Clock::now();
  send();
  while (run.updates.load() == before) std::this_thread::sleep_for(100us);
  const double s = seconds_since(t0);
  probe.finish();
  std::printf("  %-26s %7.3f s   longest slice hold %.2f ms wall, %.2f ms CPU\n", name, s,
              static_cast<double>(g_longest_slice_ns.load()) / 1e6,
              static_cast<double>(g_longest_slice_cpu_ns.load()) / 1e6);
  probe.print("");
  return s;
}

void whole_store_passes(Run& run) {
  std::printf("(e) whole-store passes on %zu lines\n", line_count(run.all));
  timed_pass(run, "AddSearch", [&] {
    (void)add_search(*run.svc, std::nullopt, "orders", "/api/v1/orders/00", std::nullopt);
  });
  timed_pass(run, "AddSearch (every line)",
             [&] { (void)add_search(*run.svc, std::nullopt, "every", "request", std::nullopt); });
  FacetFilter filter;
  set_facet_value_state(filter, "Pod", "checkout-service-7d9f8b6c5-x3", FacetValueState::Exclude);
  timed_pass(run, "ApplyFacetFilters", [&] { send_facet_filters(run.svc->sender(), filter); });
  std::shared_ptr<ActiveSearch> every;
  {
    const auto r = run.svc->read();
    every = r->searches.back();
  }
  timed_pass(run, "RemoveSearch (every line)",
             [&] { (void)send_remove_search(run.svc->sender(), every); });
  timed_pass(run, "UpdateColumnConfig", [&] {
    (void)send_column_config(run.svc->sender(),
                             RegexExtraction{*Regex::compile(R"(\[(?P<worker>worker-\d+)\])")},
                             FacetColumns{"Pod", "Container", "worker"});
  });
  timed_pass(run, "InitializeFacets", [&] {
    (void)run.tx.send_control(ProcessorMessage::InitializeFacets{FacetColumns{"Pod", "Container"}});
  });
}

// [SECTION] The grep baseline

void grep_baseline(const std::vector<Arrival>& arrivals) {
  const auto path = std::filesystem::temp_directory_path() / "quorvil_bench_processor.log";
  {
    std::ofstream out(path);
    for (const Arrival& a : arrivals) out << line_text(a.time_index, a.container) << '\n';
  }
  // The Errors pattern in the extended syntax: its case-insensitive group becomes -i
  // (nothing else in it has letters).
  const std::string cmd = "grep -ciE '.*(\\s|^)(error|fatal|failed)(\\s|$).*' " + path.string();
  const auto t0 = Clock::now();
  long count = -1;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    if (std::fscanf(p, "%ld", &count) != 1) count = -1;
    pclose(p);
  }
  const double s = seconds_since(t0);
  std::filesystem::remove(path);
  std::printf(
      "baseline: grep -ciE with the Errors pattern over the same lines: %.3f s "
      "(%.0f lines/s, %ld matching lines)\n",
      s, static_cast<double>(arrivals.size()) / s, count);
}

}  // namespace
}  // namespace quorvil

// [SECTION] main

// With an argument, runs only the scenarios whose letters it holds ("a", "ae", "s" for
// the handlers alone, "k" for the channel alone, "g" for the grep baseline); without,
// runs them all.
int main(int argc, char** argv) {
  using namespace quorvil;
  const std::string only = argc > 1 ? argv[1] : "abcdeskg";
  auto wanted = [&](char c) { return only.find(c) != std::string::npos; };
  const auto fields = container_fields();
  const auto ordered = in_time_order();
  const auto backlog = backlogs();
  std::printf("%ld lines of about %zu bytes, %d containers, on %u hardware threads\n", kLines,
              line_text(12345, 3).size(), kContainers, std::thread::hardware_concurrency());

  if (wanted('a') || wanted('e')) {
    Run run;
    start(run, builtin_searches());
    const Figures f = feed(run, ordered, fields);
    print_figures("(a) time order, Errors + Warnings", f, run);
    if (wanted('e')) whole_store_passes(run);
    stop(run);
  }
  if (wanted('b')) {
    Run run;
    start(run, builtin_searches());
    print_figures("(b) ten containers' backlogs, one after another", feed(run, backlog, fields),
                  run);
    stop(run);
  }
  if (wanted('c')) {
    Run run;
    start(run, ten_searches());
    print_figures("(c) time order, ten searches", feed(run, ordered, fields), run);
    stop(run);
  }
  if (wanted('d')) {
    Run run;
    start(run, builtin_searches());
    FacetFilter filter;
    set_facet_value_state(filter, "Pod", "checkout-service-7d9f8b6c5-x3", FacetValueState::Exclude);
    send_facet_filters(run.svc->sender(), filter);
    print_figures("(d) time order, active facet filter", feed(run, ordered, fields), run);
    stop(run);
  }
  if (wanted('s')) {
    core_only(ordered, fields, 0);
    core_only(ordered, fields, ProcessorOptions::default_helper_threads());
  }
  if (wanted('k')) channel_only(ordered, fields);
  if (wanted('g')) grep_baseline(ordered);
  return 0;
}
