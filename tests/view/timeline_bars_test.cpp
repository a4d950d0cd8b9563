// Index: Fixture, Bars, Merged bars, TimelineCache.
#include "view/timeline_bars.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace quorvil {
namespace timeline_bars_test {

constexpr Rgba kRed{200, 0, 0, 255};
constexpr Rgba kBlue{0, 0, 200, 255};

// [SECTION] Fixture

MinuteKey minute(const char* rfc3339) {
  return parse_rfc3339(rfc3339)->seconds;
}

std::shared_ptr<ActiveSearch> search(std::string name, Rgba color) {
  return std::make_shared<ActiveSearch>(Regex::compile("x").value(), new_uuid_v4(),
                                        SearchLabel{std::move(name), U'\u23FA', color});
}

// A tab's search service whose per-minute counts the tests write directly.
struct Tab {
  ProcessorReceiver rx;
  std::shared_ptr<SearchSvc> svc;

  Tab() {
    auto [tx, r] = make_processor_channel();
    rx = std::move(r);
    svc = SearchSvc::create(std::move(tx), {});
  }

  // Adds the search with its counts; every minute of the counts is a minute of lines.
  void add(const std::shared_ptr<ActiveSearch>& s, TimelineBuckets counts) {
    auto w = svc->write();
    w->searches.push_back(s);
    for (const auto& [m, c] : counts) w->minutes.insert(m);
    w->timelines[s->id] = std::move(counts);
  }
  void add_minute(MinuteKey m) { svc->write()->minutes.insert(m); }

  TimelineData data() const { return copy_timeline_data(*svc->read()); }
};

// [SECTION] Bars

TEST(TimelineBars, StackedPerMinuteInSeriesOrder) {
  const MinuteKey m1 = minute("2024-05-01T14:05:00Z");
  const MinuteKey m2 = minute("2024-05-01T14:06:00Z");
  Tab tab;
  tab.add(search("Errors", kRed), {{m1, 3}});
  tab.add(search("Warnings", kBlue), {{m1, 5}, {m2, 2}});
  const TimelineChart chart = build_timeline_chart(tab.data(), 1);

  EXPECT_FALSE(chart.empty_state);
  ASSERT_EQ(chart.series.size(), 2u);
  EXPECT_EQ(chart.series[0].name, "Errors");
  EXPECT_EQ(chart.series[0].color, kRed);
  const double p1 = static_cast<double>(m1), p2 = static_cast<double>(m2);
  EXPECT_EQ(chart.series[0].bars,
            (std::vector<TimelineBar>{{p1, 40, 0, 3, m1, true}, {p2, 40, 0, 0, m2, false}}));
  // The second search's bar of m1 spans 3..8; its bar of m2 sits on the first's empty one.
  EXPECT_EQ(chart.series[1].bars,
            (std::vector<TimelineBar>{{p1, 40, 3, 5, m1, true}, {p2, 40, 0, 2, m2, true}}));

  const TimelineBounds bounds = timeline_auto_bounds(tab.data());
  const double width = p2 - p1 + 40;
  EXPECT_DOUBLE_EQ(bounds.x.min, p1 - 20 - 0.005 * width);
  EXPECT_DOUBLE_EQ(bounds.x.max, p2 + 20 + 0.005 * width);
  EXPECT_DOUBLE_EQ(bounds.y.min, -0.15 * 8);
  EXPECT_DOUBLE_EQ(bounds.y.max, 8 + 0.15 * 8);
}

TEST(TimelineBars, EmptyStatesAndEmptyRanges) {
  Tab none;
  EXPECT_TRUE(build_timeline_chart(none.data(), 1).empty_state);

  // Searches but no counted line yet: the plot without bars and without a legend.
  Tab waiting;
  waiting.add(search("Errors", kRed), {});
  const TimelineChart idle = build_timeline_chart(waiting.data(), 1);
  EXPECT_FALSE(idle.empty_state);
  ASSERT_EQ(idle.series.size(), 1u);
  EXPECT_TRUE(idle.series[0].bars.empty());
  EXPECT_TRUE(timeline_legend(idle).empty());

  // Lines but no hits: bars of height 0. Neither bounds are ever empty.
  Tab quiet;
  quiet.add(search("Errors", kRed), {});
  quiet.add_minute(600);
  const TimelineBounds flat = timeline_auto_bounds(quiet.data());
  EXPECT_DOUBLE_EQ(flat.y.min, -0.15);
  EXPECT_DOUBLE_EQ(flat.y.max, 1.15);
  const TimelineBounds nothing = timeline_auto_bounds(waiting.data());
  EXPECT_LT(nothing.x.min, nothing.x.max);
  EXPECT_LT(nothing.y.min, nothing.y.max);
}

TEST(TimelineBars, SearchesWithoutAMapHaveNoSeriesAndLabelsAreCopied) {
  Tab tab;
  const auto known = search("Errors", kRed);
  tab.add(known, {{60, 1}});
  tab.svc->write()->searches.push_back(search("New", kBlue));  // not taken in yet
  const TimelineData data = tab.data();
  ASSERT_EQ(data.series.size(), 1u);
  EXPECT_EQ(data.series[0].label.name, "Errors");
  EXPECT_EQ(data.minutes, (std::vector<MinuteKey>{60}));
}

TEST(TimelineBars, ZeroFillAndLegend) {
  EXPECT_EQ(timeline_zero_fill({10, 20, 30, 255}), (Rgba{10, 20, 30, 51}));
  EXPECT_EQ(timeline_zero_fill({10, 20, 30, 100}), (Rgba{10, 20, 30, 20}));

  Tab tab;
  tab.add(search("b", kBlue), {{60, 1}});
  tab.add(search("a", kRed), {{60, 1}});
  tab.add(search("a", kBlue), {{60, 1}});
  tab.add(search("c", kRed), {{60, 1}});
  tab.add(search("c", kRed), {{60, 1}});
  const TimelineChart chart = build_timeline_chart(tab.data(), 1);
  EXPECT_EQ(timeline_legend(chart),
            (std::vector<TimelineLegendEntry>{{"a", std::nullopt}, {"b", kBlue}, {"c", kRed}}));
}

TEST(TimelineBars, BarUnderThePointer) {
  Tab tab;
  tab.add(search("Errors", kRed), {{600, 3}});
  tab.add(search("Warnings", kBlue), {{600, 5}, {660, 0}});
  tab.add_minute(720);
  const TimelineChart chart = build_timeline_chart(tab.data(), 1);
  struct Case {
    double x, y;
    std::optional<TimelineBarHit> hit;
  } cases[] = {
      {600, 1, TimelineBarHit{0, 0}},
      {619, 7.9, TimelineBarHit{1, 0}},
      {581, 3.0, TimelineBarHit{1, 0}},  // the shared edge belongs to the upper bar
      {621, 1, std::nullopt},
      {600, 8.5, std::nullopt},
      {720, 0.05, TimelineBarHit{1, 2}},  // a bar of height 0, within the tolerance
      {720, 0.5, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeline_bar_at(chart, c.x, c.y, 0.1), c.hit) << c.x << "," << c.y;
  }

  // A series hidden through the legend is not drawn: the point falls through to what lies
  // below it, or to nothing.
  const std::set<std::string, std::less<>> hidden{"Warnings"};
  EXPECT_EQ(timeline_bar_at(chart, 600, 1, 0.1, &hidden), (TimelineBarHit{0, 0}));
  EXPECT_EQ(timeline_bar_at(chart, 619, 7.9, 0.1, &hidden), std::nullopt);
  EXPECT_EQ(timeline_bar_at(chart, 720, 0.05, 0.1, &hidden), (TimelineBarHit{0, 2}));
}

// [SECTION] Merged bars

TEST(TimelineBars, MergedBarsStayAPixelWideAndKeepTheTallestStack) {
  // A week of minutes with 10 searches: 100,800 bars when drawn one per minute.
  const MinuteKey start = minute("2024-05-01T00:00:00Z");
  Tab tab;
  for (int s = 0; s < 10; ++s) {
    TimelineBuckets counts;
    for (MinuteKey m = 0; m < 7 * 1440; ++m)
      counts[start + m * 60] = static_cast<uint32_t>((m * 7 + s) % 13);
    tab.add(search("s" + std::to_string(s), kRed), std::move(counts));
  }
  const TimelineData data = tab.data();
  const TimelineBounds bounds = timeline_auto_bounds(data);
  const double pixels = 1000;
  const uint32_t merge = timeline_merge_minutes(bounds.x, pixels);
  EXPECT_EQ(merge, 16u);
  const TimelineChart chart = build_timeline_chart(data, merge);

  std::size_t bars = 0;
  double tallest = 0;
  for (const auto& series : chart.series) {
    bars += series.bars.size();
    for (const auto& bar : series.bars) {
      EXPECT_GE(bar.width * pixels / bounds.x.span(), 1.0);
      tallest = std::max(tallest, bar.base + bar.value);
    }
  }
  EXPECT_EQ(bars, 10u * 630u);
  // The merged chart keeps the height the automatic bounds were made for.
  EXPECT_DOUBLE_EQ(tallest, bounds.y.max / 1.15);
}

TEST(TimelineBars, AMergedBarShowsTheMinuteWithTheMostHits) {
  Tab tab;
  tab.add(search("a", kRed), {{0, 1}, {60, 4}, {120, 2}, {240, 9}});
  tab.add(search("b", kBlue), {{0, 1}, {60, 3}, {120, 6}});
  const TimelineChart chart = build_timeline_chart(tab.data(), 4);
  ASSERT_EQ(chart.series[0].bars.size(), 2u);
  // Minutes 0..3: totals 2, 7, 8 -> minute 2 (120 s). Minutes 4..7: only minute 4.
  EXPECT_EQ(chart.series[0].bars[0], (TimelineBar{90, 220, 0, 2, 120, true}));
  EXPECT_EQ(chart.series[1].bars[0], (TimelineBar{90, 220, 2, 6, 120, true}));
  EXPECT_EQ(chart.series[0].bars[1], (TimelineBar{330, 220, 0, 9, 240, true}));
  EXPECT_EQ(chart.series[1].bars[1], (TimelineBar{330, 220, 9, 0, 240, false}));
}

TEST(TimelineBars, OneLineFrom1970BesideLinesOfToday) {
  const MinuteKey today = minute("2024-05-01T12:00:00Z");
  Tab tab;
  tab.add(search("Errors", kRed), {{0, 1}, {today, 5}, {today + 60, 2}});
  const TimelineData data = tab.data();
  const TimelineBounds bounds = timeline_auto_bounds(data);
  const uint32_t merge = timeline_merge_minutes(bounds.x, 1200);
  const TimelineChart chart = build_timeline_chart(data, merge);
  ASSERT_EQ(chart.series[0].bars.size(), 2u);
  EXPECT_EQ(chart.series[0].bars[0].minute, 0);
  EXPECT_EQ(chart.series[0].bars[1].minute, today);
  EXPECT_GE(chart.series[0].bars[0].width * 1200 / bounds.x.span(), 1.0);
  EXPECT_LE(timeline_x_marks(bounds.x, 1200).size(), 1202u);
}

TEST(TimelineMergeMinutes, PowersOfTwoFromTheSecondsPerPixel) {
  struct Case {
    AxisRange range;
    double pixels;
    uint32_t merge;
  } cases[] = {
      {{0, 40000}, 1000, 1},  // 40 s per pixel: a minute's bar is a pixel wide
      {{0, 40001}, 1000, 2},     {{0, 100000}, 1000, 2},       {{0, 100001}, 1000, 4},
      {{0, 3600}, 0, 1},         {{0, 3600}, std::nan(""), 1}, {{5, 5}, 1000, 1},
      {{0, 1e300}, 1, 1u << 31},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timeline_merge_minutes(c.range, c.pixels), c.merge) << c.range.max << " " << c.pixels;
  }
}

// [SECTION] TimelineCache

TEST(TimelineCache, CopiesWhenTheVersionMovesAndBuildsWhenTheWidthChanges) {
  Tab tab;
  const auto errors = search("Errors", kRed);
  tab.add(errors, {{600, 3}});
  TimelineCache cache;
  const auto refresh = [&] {
    const auto r = tab.svc->read();
    return cache.refresh(tab.svc, r.version(), *r);
  };

  EXPECT_TRUE(refresh());
  EXPECT_FALSE(refresh());
  const AxisRange narrow{0, 3600};
  cache.chart(narrow, 1000);
  cache.chart(narrow, 1000);
  EXPECT_EQ(cache.builds(), 1u);
  cache.chart({0, 3600 * 100}, 1000);  // zoomed out: the bars merge
  EXPECT_EQ(cache.builds(), 2u);

  tab.add(search("More", kBlue), {{660, 1}});
  EXPECT_TRUE(refresh());
  EXPECT_EQ(cache.chart(narrow, 1000).series.size(), 2u);
  EXPECT_EQ(cache.auto_bounds().x.max, 660 + 20 + 0.005 * 100);

  // A rename reaches the bars without any write to the service.
  errors->set_name("Failures");
  EXPECT_TRUE(refresh());
  EXPECT_EQ(cache.chart(narrow, 1000).series[0].name, "Failures");

  // Another tab's service never shares the copy.
  Tab other;
  other.add(search("Other", kRed), {{60, 1}});
  {
    const auto r = other.svc->read();
    EXPECT_TRUE(cache.refresh(other.svc, r.version(), *r));
  }
  EXPECT_EQ(cache.chart(narrow, 1000).series[0].name, "Other");
  cache.clear();
  EXPECT_TRUE(cache.chart(narrow, 1000).empty_state);
}

}  // namespace timeline_bars_test
}  // namespace quorvil
