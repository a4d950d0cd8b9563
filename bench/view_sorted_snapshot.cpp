// What keeping a findings list in log order costs for one million matches: sorting a copy
// every frame by the lines' live positions, against the snapshot that is copied under the
// locks, sorted outside them and kept (merging what was appended).
//
// Prints figures only; never fails on speed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "model/line_store.h"
#include "model/search_svc.h"
#include "view/sorted_snapshot.h"

namespace {

using namespace quorvil;
using Clock = std::chrono::steady_clock;

LineRef timed_line(std::uint64_t id, std::int64_t key) {
  LineParts parts;
  parts.line_id = LineId(id);
  parts.raw = "a log line of ordinary length, with some words in it";
  parts.timestamp_ns = key;
  return make_log_line(std::move(parts));
}

template <typename F>
double millis(F&& f) {
  const auto start = Clock::now();
  f();
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

}  // namespace

int main() {
  constexpr std::uint64_t kLines = 1'000'000;
  constexpr std::int64_t kBase = 1'700'000'000'000'000'000;
  // Two containers: the second one's backlog lands between the first one's lines, so the
  // match list (in processing order) is not in log order.
  auto store = AllLinesStore::make();
  MatchList matches;
  std::uint64_t id = 0;
  for (int container = 0; container < 2; ++container) {
    for (std::uint64_t i = 0; i < kLines / 2; ++i) {
      LineRef line = timed_line(++id, kBase + static_cast<std::int64_t>(i * 2 + container) * 1000);
      insert_line(*store, line);
      matches.push_back(line);
    }
  }

  const double sort_every_frame = millis([&] {
    std::vector<LineRef> copy(matches.begin(), matches.end());
    std::stable_sort(copy.begin(), copy.end(),
                     [](const LineRef& a, const LineRef& b) { return a->index() < b->index(); });
  });

  SortedSnapshot snapshot;
  SnapshotUpdate update;
  const double whole_take = millis([&] {
    auto reader = store->read();
    update = snapshot.take(matches, 0);
  });
  const double whole_apply = millis([&] { snapshot.apply(std::move(update)); });

  const double unchanged = millis([&] {
    auto reader = store->read();
    update = snapshot.take(matches, 0);
  });
  snapshot.apply(std::move(update));

  // A frame's worth of new lines of a live tab: first spread over the whole log (a
  // container's backlog), then at its end (the usual tail).
  struct Append {
    double take = 0;
    double apply = 0;
    bool merged = false;
  };
  std::mt19937_64 random(1);
  auto append = [&](bool at_end) {
    for (int i = 0; i < 200; ++i) {
      const auto offset = at_end ? kLines * 1000 + id : random() % (kLines * 1000);
      LineRef line = timed_line(++id, kBase + static_cast<std::int64_t>(offset));
      insert_line(*store, line);
      matches.push_back(line);
    }
    Append a;
    a.take = millis([&] {
      auto reader = store->read();
      update = snapshot.take(matches, 0);
    });
    a.merged = update.kind == SnapshotUpdate::Kind::Appended;
    a.apply = millis([&] { snapshot.apply(std::move(update)); });
    return a;
  };
  const Append spread = append(false);
  const Append tail = append(true);

  std::printf("1,000,000 matches in log order\n");
  std::printf("  copy and sort every frame (no lock held):   %8.1f ms per frame\n",
              sort_every_frame);
  std::printf("  snapshot, first copy (store lock held):     %8.1f ms\n", whole_take);
  std::printf("  snapshot, first sort (no lock held):        %8.1f ms\n", whole_apply);
  std::printf("  snapshot, list unchanged (lock held):       %8.3f ms per frame\n", unchanged);
  for (const auto& [name, a] : {std::pair{"spread", spread}, std::pair{"at the end", tail}}) {
    std::printf("  snapshot, 200 lines %-10s (lock held):  %8.3f ms (%s)\n", name, a.take,
                a.merged ? "merged" : "copied whole");
    std::printf("  snapshot, 200 lines %-10s (no lock):    %8.3f ms\n", name, a.apply);
  }
  return 0;
}
