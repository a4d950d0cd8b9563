// What the timeline and the facets pane cost per rebuild: a week of minutes with ten
// searches (100,800 bars when drawn one per minute), copied under the search service's
// read lock and built outside it, one bar per minute and merged for a 1,000-pixel plot;
// the x marks of that week; a facet column of 100,000 values filtered and sorted.
//
// Index: Fixtures, Timeline benchmarks, Facet benchmarks.
//
// Prints figures only; never fails on speed.
#include <benchmark/benchmark.h>

#include <string>

#include "view/facet_rows.h"
#include "view/timeline_axis.h"
#include "view/timeline_bars.h"

namespace quorvil {
namespace {

// [SECTION] Fixtures

constexpr MinuteKey kStart = 1'714'521'600;  // 2024-05-01 00:00 UTC
constexpr int kSearches = 10;
constexpr MinuteKey kWeekMinutes = 7 * 1440;

struct WeekTab {
  ProcessorReceiver rx;
  std::shared_ptr<SearchSvc> svc;

  WeekTab() {
    auto [tx, r] = make_processor_channel();
    rx = std::move(r);
    svc = SearchSvc::create(std::move(tx), {});
    auto w = svc->write();
    for (int s = 0; s < kSearches; ++s) {
      auto search = std::make_shared<ActiveSearch>(
          Regex::compile("x").value(), new_uuid_v4(),
          SearchLabel{"search " + std::to_string(s), U'\u23FA', Rgba{150, 120, 90, 255}});
      TimelineBuckets& counts = w->timelines[search->id];
      for (MinuteKey m = 0; m < kWeekMinutes; ++m) {
        if ((m + s) % 3 != 0) counts[kStart + m * 60] = static_cast<uint32_t>(m % 17 + s);
      }
      w->searches.push_back(std::move(search));
    }
    for (MinuteKey m = 0; m < kWeekMinutes; ++m) w->minutes.insert(kStart + m * 60);
  }
};

WeekTab& week() {
  static WeekTab tab;
  return tab;
}

// [SECTION] Timeline benchmarks

void BM_CopyUnderTheLock(benchmark::State& state) {
  for (auto _ : state) {
    const auto r = week().svc->read();
    benchmark::DoNotOptimize(copy_timeline_data(*r));
  }
}

void BM_BuildOneBarPerMinute(benchmark::State& state) {
  const TimelineData data = copy_timeline_data(*week().svc->read());
  std::size_t bars = 0;
  for (auto _ : state) {
    const TimelineChart chart = build_timeline_chart(data, 1);
    bars = chart.series.size() * chart.series[0].bars.size();
    benchmark::DoNotOptimize(chart);
  }
  state.counters["bars"] = static_cast<double>(bars);
}

void BM_BuildMergedFor1000Pixels(benchmark::State& state) {
  const TimelineData data = copy_timeline_data(*week().svc->read());
  const uint32_t merge = timeline_merge_minutes(timeline_auto_bounds(data).x, 1000);
  std::size_t bars = 0;
  for (auto _ : state) {
    const TimelineChart chart = build_timeline_chart(data, merge);
    bars = chart.series.size() * chart.series[0].bars.size();
    benchmark::DoNotOptimize(chart);
  }
  state.counters["bars"] = static_cast<double>(bars);
  state.counters["merge_minutes"] = merge;
}

void BM_CachedFrame(benchmark::State& state) {
  TimelineCache cache;
  const std::shared_ptr<const SearchSvc> svc = week().svc;
  for (auto _ : state) {
    {
      const auto r = svc->read();
      cache.refresh(svc, r.version(), *r);
    }
    benchmark::DoNotOptimize(cache.chart(cache.auto_bounds().x, 1000));
  }
  state.counters["builds"] = static_cast<double>(cache.builds());
}

void BM_WeekXMarks(benchmark::State& state) {
  const AxisRange range{static_cast<double>(kStart),
                        static_cast<double>(kStart + kWeekMinutes * 60)};
  std::size_t marks = 0;
  for (auto _ : state) {
    marks = timeline_x_marks(range, 1000).size();
    benchmark::DoNotOptimize(marks);
  }
  state.counters["marks"] = static_cast<double>(marks);
}

// [SECTION] Facet benchmarks

void BM_FacetRows100k(benchmark::State& state) {
  FacetValueCounts counts;
  for (int i = 0; i < 100'000; ++i) {
    counts["user-" + std::to_string(i * 7919 % 100'003)] = static_cast<uint32_t>(i % 50);
  }
  const FacetSort by_count{true, FacetSort::kCountColumn};
  const char* filter = state.range(0) != 0 ? "USER-12" : "";
  std::size_t rows = 0;
  for (auto _ : state) {
    rows = facet_rows(counts, filter, by_count).size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// A frame after the counts changed: the copy under the lock, then (argument 1) the
// sorted rows outside it.
void BM_FacetCache100k(benchmark::State& state) {
  auto [tx, rx] = make_processor_channel();
  const std::shared_ptr<const SearchSvc> svc = SearchSvc::create(tx, {});
  {
    const auto r = svc->read();
    const auto counts = r.facets_mut();
    for (int i = 0; i < 100'000; ++i) {
      (*counts)["user"]["user-" + std::to_string(i * 7919 % 100'003)] =
          static_cast<uint32_t>(i % 50);
    }
  }
  FacetRowsCache cache;
  const FacetSort by_count{true, FacetSort::kCountColumn};
  std::size_t rows = 0;
  uint64_t version = 0;
  for (auto _ : state) {
    {
      const auto r = svc->read();
      const auto f = r.facets();
      cache.refresh(svc, ++version, *f);  // as if the processor had written in between
    }
    if (state.range(0) != 0) rows = cache.rows("user", "", by_count).size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

BENCHMARK(BM_CopyUnderTheLock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildOneBarPerMinute)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMergedFor1000Pixels)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CachedFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_WeekXMarks)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FacetRows100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FacetCache100k)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvil

BENCHMARK_MAIN();
