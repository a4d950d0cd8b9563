// Inserts per second and heap bytes per line of the all-lines store.
//
// Index: Heap counting, Line making, Scenarios, Read costs, main.
//
// Prints figures only; never fails on speed.
#include <malloc.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "model/line_store.h"

// [SECTION] Heap counting
// Live bytes as the allocator hands them out (malloc_usable_size, so the
// allocator's rounding counts too) and as requested.

namespace {
std::atomic<long long> g_live_usable{0};
std::atomic<long long> g_live_requested{0};
std::atomic<long long> g_allocations{0};

void* counted_alloc(std::size_t n) {
  void* p = std::malloc(n == 0 ? 1 : n);
  if (p == nullptr) throw std::bad_alloc();
  g_live_usable += static_cast<long long>(malloc_usable_size(p));
  g_live_requested += static_cast<long long>(n);
  ++g_allocations;
  return p;
}

void counted_free(void* p, std::size_t n) {
  if (p == nullptr) return;
  g_live_usable -= static_cast<long long>(malloc_usable_size(p));
  g_live_requested -= static_cast<long long>(n);
  std::free(p);
}
}  // namespace

void* operator new(std::size_t n) {
  return counted_alloc(n);
}
void* operator new[](std::size_t n) {
  return counted_alloc(n);
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  // Unsized delete: the requested size is unknown here; take the usable size.
  const auto usable = static_cast<long long>(malloc_usable_size(p));
  g_live_usable -= usable;
  g_live_requested -= usable;
  std::free(p);
}
void operator delete[](void* p) noexcept {
  operator delete(p);
}
void operator delete(void* p, std::size_t n) noexcept {
  counted_free(p, n);
}
void operator delete[](void* p, std::size_t n) noexcept {
  counted_free(p, n);
}

namespace quorvil {
namespace {

// [SECTION] Line making

using Clock = std::chrono::steady_clock;

constexpr int64_t kBaseNs = 1'714'557'600'000'000'000;  // 2024-05-01T10:00:00Z

std::vector<CustomFields> container_fields(int containers) {
  std::vector<CustomFields> out;
  for (int c = 0; c < containers; ++c) {
    out.push_back(CustomFields::from_members(
        {{"Pod", FieldValue::string("checkout-service-7d9f8b6c5-x" + std::to_string(c))},
         {"Container", FieldValue::string("app-" + std::to_string(c))}}));
  }
  return out;
}

// About 120 bytes of text, written into a reused buffer (the incoming line's own string
// belongs to the channel message, not to the store).
std::string_view make_text(char* buf, std::size_t size, int container, long i) {
  const int n = std::snprintf(buf, size,
                              "INFO  [worker-%02d] request id=%08ld handled in %4ld ms "
                              "path=/api/v1/orders/%06ld status=200 bytes=%05ld",
                              container, i, i % 997, i % 100'000, (i * 37) % 100'000);
  return std::string_view(buf, static_cast<std::size_t>(n));
}

// [SECTION] Scenarios

struct Arrival {
  int container;
  long seq;
  int64_t key;
};

struct Figures {
  double seconds = 0;
  double lines_per_second = 0;
  double bytes_per_line = 0;      // live heap per line, allocator rounding included
  double requested_per_line = 0;  // live heap per line as requested
  double text_per_line = 0;
  long allocations_per_line_x100 = 0;
};

Figures run(const std::vector<Arrival>& arrivals, const std::vector<CustomFields>& fields,
            std::shared_ptr<AllLinesStore>& store) {
  char buf[256];
  std::size_t text_bytes = 0;
  const long long usable0 = g_live_usable.load();
  const long long requested0 = g_live_requested.load();
  const long long allocs0 = g_allocations.load();
  const auto t0 = Clock::now();
  uint64_t id = 0;
  for (const Arrival& a : arrivals) {
    LineParts parts;
    parts.timestamp_ns = a.key;
    parts.timestamp = DateTime::from_unix_nanos(a.key);
    parts.raw = make_text(buf, sizeof buf, a.container, a.seq);
    parts.line_id = LineId(++id);
    parts.custom_fields = fields[static_cast<std::size_t>(a.container)];
    text_bytes += parts.raw.size();
    insert_line(*store, make_log_line(std::move(parts)), [] {});
  }
  const auto t1 = Clock::now();
  Figures f;
  const double n = static_cast<double>(arrivals.size());
  f.seconds = std::chrono::duration<double>(t1 - t0).count();
  f.lines_per_second = n / f.seconds;
  f.bytes_per_line = static_cast<double>(g_live_usable.load() - usable0) / n;
  f.requested_per_line = static_cast<double>(g_live_requested.load() - requested0) / n;
  f.text_per_line = static_cast<double>(text_bytes) / n;
  f.allocations_per_line_x100 = (g_allocations.load() - allocs0) * 100 / static_cast<long>(n);
  return f;
}

void print(const char* name, const Figures& f) {
  std::printf(
      "%-44s %8.3f s  %10.0f lines/s  heap %6.1f B/line (requested %6.1f), text %5.1f, "
      "beyond text %5.1f B/line, %.2f allocations/line\n",
      name, f.seconds, f.lines_per_second, f.bytes_per_line, f.requested_per_line, f.text_per_line,
      f.bytes_per_line - f.text_per_line, static_cast<double>(f.allocations_per_line_x100) / 100.0);
}

// [SECTION] Read costs

void read_costs(const AllLinesStore& store) {
  auto r = store.read();
  std::mt19937 rng(1);
  const std::size_t n = r.size();
  constexpr int kLookups = 1'000'000;
  std::size_t sum = 0;
  auto t0 = Clock::now();
  for (int i = 0; i < kLookups; ++i) sum += r[AllPos(rng() % n)]->line_id().value();
  auto t1 = Clock::now();
  for (int i = 0; i < kLookups; ++i) sum += r[AllPos(rng() % n)]->index().value();
  auto t2 = Clock::now();
  for (const LineRef& l : r) sum += l->line_id().value();
  auto t3 = Clock::now();
  const auto ns = [](auto a, auto b) {
    return std::chrono::duration<double, std::nano>(b - a).count();
  };
  std::printf(
      "  reads on %zu lines: positional access %.0f ns, index() %.0f ns, walk in order %.1f "
      "ns/line (%zu)\n",
      n, ns(t0, t1) / kLookups, ns(t1, t2) / kLookups, ns(t2, t3) / static_cast<double>(n),
      sum % 10);
}

}  // namespace
}  // namespace quorvil

// [SECTION] main

int main() {
  using namespace quorvil;
  std::printf("LogLine record %zu bytes, LineRef %zu bytes, block of %zu lines\n", sizeof(LogLine),
              sizeof(LineRef), AllLinesStore::kMaxBlock);
  const auto fields = container_fields(10);
  // Keep freed memory in the process: otherwise the first scenario pays for page faults
  // of a fresh heap and the second does not.
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  mallopt(M_MMAP_THRESHOLD, 1 << 30);

  // (a) one million lines in time order (ten containers, round robin).
  std::vector<Arrival> in_order;
  in_order.reserve(1'000'000);
  for (long i = 0; i < 1'000'000; ++i) {
    in_order.push_back({static_cast<int>(i % 10), i / 10, kBaseNs + i * 1'000'000});
  }
  {
    auto warm_up = AllLinesStore::make();
    print("(warm-up, heap growing from nothing)", run(in_order, fields, warm_up));
  }
  Figures a;
  {
    auto store = AllLinesStore::make();
    a = run(in_order, fields, store);
    print("(a) 1,000,000 lines in time order", a);
    read_costs(*store);
  }

  // (b) ten containers of 50,000 lines, timestamps interleaved, container after container.
  std::vector<Arrival> backlog;
  backlog.reserve(500'000);
  for (int c = 0; c < 10; ++c) {
    for (long i = 0; i < 50'000; ++i) backlog.push_back({c, i, kBaseNs + (i * 10 + c) * 1'000'000});
  }
  Figures b;
  {
    auto store = AllLinesStore::make();
    b = run(backlog, fields, store);
    print("(b) 10 x 50,000 interleaved, one after another", b);
    read_costs(*store);
  }
  std::printf(
      "(b) insert rate is %.2fx slower than (a) (goal: at most 3x); "
      "bytes beyond the text: (a) %.1f, (b) %.1f (goal: at most 150)\n",
      a.lines_per_second / b.lines_per_second, a.bytes_per_line - a.text_per_line,
      b.bytes_per_line - b.text_per_line);
  return 0;
}
