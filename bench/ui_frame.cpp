// What drawing a log tab costs, headless (no GPU): a tab of 1,000,000 lines with 10
// searches following its tail while lines arrive at 50,000 per second, and how much of
// the processor's throughput is left while the tab draws at 60 frames per second; then a
// tab with its facets pane and timeline shown, whose facet column has 100,000 distinct
// values and whose timeline spans 30 days with 10 searches.
//
// Index: lines, processor, frames, facets and timeline, main.
//
// Prints figures only; never fails on speed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/runtime.h"
#include "model/config.h"
#include "model/log_processor.h"
#include "support/fake_log_service.h"
#include "support/ui/local_tab.h"
#include "support/ui/ui_driver.h"
#include "ui/log_view.h"
#include "ui/log_view_wrapper.h"

namespace quorvil {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr long kPreload = 1'000'000;
constexpr long kStepNs = 1'000'000;

// [SECTION] lines

std::string line_text(long i) {
  char buf[256];
  const long total_s = i * kStepNs / 1'000'000'000;
  const long frac = i * kStepNs % 1'000'000'000;
  const char* level = i % 20 == 7 ? "ERROR" : (i % 25 == 3 ? "WARN " : "INFO ");
  std::snprintf(buf, sizeof buf,
                "2024-05-01T%02ld:%02ld:%02ld.%09ldZ %s [worker-%02ld] request id=%08ld in %4ld "
                "ms path=/api/v1/orders/%06ld status=200",
                10 + total_s / 3600, (total_s / 60) % 60, total_s % 60, frac, level, i % 10, i,
                i % 997, i % 100'000);
  return buf;
}

// [SECTION] processor

std::vector<std::shared_ptr<ActiveSearch>> ten_searches() {
  std::vector<std::shared_ptr<ActiveSearch>> out;
  for (const SavedSearch& s : default_saved_searches()) out.push_back(search_from_saved(s));
  const char* more[] = {"timeout",      R"(id=\d+5\b)", "/api/v1/orders/0000",
                        "worker-0[37]", R"(\d{3} ms)",  "status=5\\d\\d",
                        "(?i)slow",     "payment"};
  for (const char* p : more) {
    if (out.size() >= 10) break;
    out.push_back(std::make_shared<ActiveSearch>(*Regex::compile(p), new_uuid_v4(),
                                                 SearchLabel{p, U'\u23FA', Rgba{}}));
  }
  return out;
}

struct Tab {
  Runtime rt{RuntimeOptions{}};
  std::shared_ptr<AllLinesStore> all = AllLinesStore::make();
  std::shared_ptr<FilteredStore> filtered = FilteredStore::make();
  std::shared_ptr<SearchSvc> svc;
  ProcessorSender tx;
  Promise<Result<void>> done;
  long sent = 0;

  Tab() {
    auto [sender, rx] = make_processor_channel();
    svc = SearchSvc::create(sender, ten_searches());
    tx = sender;
    done = rt.spawn(run_log_processor([] {}, all, filtered, svc, std::move(rx), true, {}));
  }
  ~Tab() {
    (void)send_close(tx);
    done.wait_for(60s);
  }
  // Sends `count` lines from a plain thread (blocking while the channel is full).
  void send_lines(long count) {
    for (long i = 0; i < count; ++i, ++sent) {
      (void)tx.send(ProcessorMessage::NewLine{IncomingLine{line_text(sent), {}, std::nullopt}});
    }
  }
  void settle() const {
    while (all->read().size() < static_cast<std::size_t>(sent)) std::this_thread::sleep_for(1ms);
  }
  LogStream stream() {
    auto [stop_tx, stop_rx] = make_watch(false);
    return LogStream(std::move(stop_tx), std::make_shared<std::atomic<bool>>(false), all, filtered,
                     svc);
  }
};

// [SECTION] frames

// Draws `draw` each frame in a 1600 x 800 window over the whole screen, as a tab sits.
void show_in_window(testing::UiDriver& ui, std::function<void(const PaneArea&)> draw) {
  ui.set_scene([draw = std::move(draw)] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({1600, 800});
    ImGui::Begin("tab", nullptr, ImGuiWindowFlags_NoDecoration);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    draw({min, {min.x + avail.x, min.y + avail.y}});
    ImGui::End();
  });
}

struct FrameFigures {
  double median_ms = 0;
  double worst_ms = 0;
  std::size_t frames = 0;
};

FrameFigures figures(std::vector<double> ms) {
  if (ms.empty()) return {};
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.back(), ms.size()};
}

// Lines per second that the processor takes from a sender thread while `draw` runs on
// this thread at 60 frames per second (or without drawing when `draw` is null).
double throughput(Tab& tab, long lines, testing::UiDriver* ui, std::vector<double>* frame_ms) {
  const long target = tab.sent + lines;
  const auto t0 = Clock::now();
  std::thread sender([&tab, lines] { tab.send_lines(lines); });
  auto next = Clock::now();
  while (tab.all->read().size() < static_cast<std::size_t>(target)) {
    if (ui != nullptr) {
      const auto f0 = Clock::now();
      ui->frame();
      frame_ms->push_back(std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
      next += std::chrono::microseconds(16'667);
      std::this_thread::sleep_until(next);
    } else {
      std::this_thread::sleep_for(1ms);
    }
  }
  sender.join();
  return static_cast<double>(lines) / std::chrono::duration<double>(Clock::now() - t0).count();
}

// [SECTION] facets and timeline

// A tab drawn with its facets pane and timeline: 30 days of lines (one every 30 s), a
// facet column of 100,000 distinct values, 10 searches with hits in most minutes.
void facets_and_timeline_frames() {
  constexpr MinuteKey kStart = 1'714'521'600;  // 2024-05-01 00:00 UTC
  constexpr MinuteKey kMinutes = 30 * 1440;
  testing::LocalTab tab;
  for (MinuteKey m = 0; m < kMinutes; ++m) {
    for (int half = 0; half < 2; ++half) {
      tab.add_line("line of minute " + std::to_string(m),
                   datetime_from_secs(kStart + m * 60 + half * 30));
    }
  }
  for (int s = 0; s < 10; ++s) {
    std::vector<std::pair<MinuteKey, uint32_t>> hits;
    for (MinuteKey m = 0; m < kMinutes; ++m) {
      if ((m + s) % 3 != 0) hits.push_back({kStart + m * 60, static_cast<uint32_t>(m % 17 + s)});
    }
    tab.add_search("search " + std::to_string(s),
                   Rgba{static_cast<uint8_t>(100 + 10 * s), 120, 90, 255}, hits);
  }
  FacetCounts counts;
  for (int v = 0; v < 100'000; ++v)
    counts["Pod"]["pod-" + std::to_string(v * 7919 % 100'000)] = 1 + v % 50;
  counts["Container"] = {{"main", 60'000}, {"sidecar", 40'000}};
  tab.set_facets(counts);

  auto service_state = std::make_shared<testing::FakeLogServiceState>();
  service_state->make_stream = [&tab] { return Result<LogStream>(tab.make_stream()); };
  testing::UiDriver::Options options;
  options.steady_clock = true;  // the copies are paced by the time they really take
  testing::UiDriver ui(options);
  AppContext ctx(std::make_shared<AppConfig>(default_app_config()),
                 std::make_unique<testing::FakeLogService>(service_state));
  ui::LogViewWrapper wrapper(ctx);
  wrapper.open_pods(LoadPodsData{}, {}, ctx);
  wrapper.log_view().set_show_timeline(true);
  wrapper.log_view().set_show_facets(true);
  show_in_window(ui, [&](const PaneArea& area) { wrapper.ui(area, ctx); });

  const auto timed_frames = [&ui](int count) {
    std::vector<double> ms;
    for (int i = 0; i < count; ++i) {
      const auto f0 = Clock::now();
      ui.frame();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
    }
    return figures(std::move(ms));
  };
  const FrameFigures first = timed_frames(1);
  ui.move_mouse({600, 120});  // over the chart: crosshair, hover text
  const FrameFigures steady = timed_frames(300);
  std::printf(
      "frame build, facets pane (100,000 values) and timeline (30 days, 10 searches): first "
      "%.2f ms; then median %.2f ms, worst %.2f ms (%zu frames)\n",
      first.median_ms, steady.median_ms, steady.worst_ms, steady.frames);

  // A live tab: the processor writes the counts and the timelines before every frame
  // (a new version each time), at 60 frames per second for two seconds. A frame that
  // copies pays for the copy and the rebuilt rows and bars; the pacer spaces those frames.
  std::vector<double> live_ms;
  auto next = Clock::now();
  const auto end = Clock::now() + 2s;
  while (Clock::now() < end) {
    {
      const auto w = tab.svc()->write();
      (void)w.facets_mut();
    }
    const auto f0 = Clock::now();
    ui.frame();
    live_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
    next += std::chrono::microseconds(16'667);
    std::this_thread::sleep_until(next);
  }
  const FrameFigures live = figures(std::move(live_ms));
  std::printf(
      "  the same while counts and timelines change before every frame (60 fps): median "
      "%.2f ms, worst %.2f ms (%zu frames)\n",
      live.median_ms, live.worst_ms, live.frames);
}

}  // namespace
}  // namespace quorvil

// [SECTION] main

// With the argument "facets", only the tab with its facets pane and timeline is measured.
int main(int argc, char** argv) {
  using namespace quorvil;
  facets_and_timeline_frames();
  if (argc > 1 && std::string(argv[1]) == "facets") return 0;
  testing::UiDriver ui;
  AppContext ctx(std::make_shared<AppConfig>(default_app_config()),
                 std::make_unique<testing::FakeLogService>());
  Tab tab;
  std::printf("preloading %ld lines with 10 searches...\n", kPreload);
  tab.send_lines(kPreload);
  tab.settle();

  ui::LogView view(ctx);
  view.attach(tab.stream());
  show_in_window(ui, [&](const PaneArea& area) { view.ui(area, ctx); });
  ui.frames(5);

  // Following the tail while 50,000 lines per second arrive, for two seconds.
  std::vector<double> follow_ms;
  {
    std::atomic<bool> stop{false};
    std::thread sender([&] {
      auto next = Clock::now();
      while (!stop.load()) {
        tab.send_lines(500);  // 500 lines every 10 ms
        next += 10ms;
        std::this_thread::sleep_until(next);
      }
    });
    auto next = Clock::now();
    const auto end = Clock::now() + 2s;
    while (Clock::now() < end) {
      const auto f0 = Clock::now();
      ui.frame();
      follow_ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - f0).count());
      next += std::chrono::microseconds(16'667);
      std::this_thread::sleep_until(next);
    }
    stop.store(true);
    sender.join();
    tab.settle();
  }
  const FrameFigures follow = figures(follow_ms);
  std::printf(
      "frame build, 1M lines, 10 searches, following 50k lines/s: median %.2f ms, worst "
      "%.2f ms (%zu frames)\n",
      follow.median_ms, follow.worst_ms, follow.frames);

  const double alone = throughput(tab, 200'000, nullptr, nullptr);
  std::vector<double> busy_ms;
  const double drawing = throughput(tab, 200'000, &ui, &busy_ms);
  const FrameFigures busy = figures(busy_ms);
  std::printf(
      "processor: %.0f lines/s without the view, %.0f lines/s while it draws at 60 fps "
      "(%.0f %%); frames meanwhile: median %.2f ms, worst %.2f ms\n",
      alone, drawing, 100.0 * drawing / alone, busy.median_ms, busy.worst_ms);
  return 0;
}
