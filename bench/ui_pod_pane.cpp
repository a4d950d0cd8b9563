// What a frame of the pod pane costs, headless (no GPU), with 5,000 pods in one
// namespace: the table lays out only the rows in view, and the filter, the ticks and
// the stable sort run over every pod in the frames after a change.
//
// Prints figures only; never fails on speed.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "support/fake_log_service.h"
#include "support/ui/ui_driver.h"
#include "ui/pod_list_view.h"

namespace {

using Clock = std::chrono::steady_clock;

void print_figures(const char* what, std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  double sum = 0;
  for (double m : ms) sum += m;
  std::printf("%-40s mean %.3f ms, median %.3f ms, p99 %.3f ms, max %.3f ms (%zu frames)\n", what,
              sum / static_cast<double>(ms.size()), ms[ms.size() / 2], ms[ms.size() * 99 / 100],
              ms.back(), ms.size());
}

}  // namespace

int main() {
  using namespace quorvil;
  testing::UiDriver ui;
  auto state = std::make_shared<testing::FakeLogServiceState>();
  AppContext ctx(std::make_shared<AppConfig>(default_app_config()),
                 std::make_unique<testing::FakeLogService>(state));
  ctx.selected_context = "bench";
  ctx.selected_namespaces = std::vector<NamespaceItem>{NamespaceItem::of("big")};
  const auto now = std::chrono::system_clock::now();
  ui::PodListView pane(ctx, [now] { return now; });
  ctx.publish(msg::NamespacesSelected{});
  ui.set_scene([&] {
    ImGui::SetNextWindowPos({0, 0});
    ImGui::SetNextWindowSize({400, 500});
    ImGui::Begin("pods", nullptr, ImGuiWindowFlags_NoDecoration);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    pane.ui({min, {min.x + avail.x, min.y + avail.y}}, ctx);
    ImGui::End();
  });
  ui.frames(2);
  std::vector<PodData> pods;
  for (int i = 0; i < 5000; ++i) {
    PodData p;
    p.name = "service-" + std::to_string((i * 7919) % 5000) + "-7d9f8b5c4-xk2p9";
    p.namespace_name = "big";
    p.created_at = now - std::chrono::minutes(i % 900);
    p.state = PodState::Running;
    pods.push_back(std::move(p));
  }
  state->pod_senders.back().send(std::move(pods));
  ui.frames(3);

  const auto measure = [&](int frames) {
    std::vector<double> ms;
    for (int i = 0; i < frames; ++i) {
      const auto start = Clock::now();
      ui.frame();
      ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
    }
    return ms;
  };
  print_figures("5,000 pods by name", measure(300));
  pane.sort_column = PodSortColumn::Age;
  print_figures("5,000 pods by age", measure(300));
  pane.selection.select_all = true;
  pane.filter = "service-1";
  print_figures("5,000 pods, all ticked, filtered", measure(300));
  // The frames that filter, tick and sort again: one per change, such as a typed letter.
  std::vector<double> changed;
  for (int i = 0; i < 100; ++i) {
    pane.sort_ascending = !pane.sort_ascending;
    pane.filter = i % 2 == 0 ? "" : "service-1";
    const auto start = Clock::now();
    ui.frame();
    changed.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  print_figures("5,000 pods, filtered and sorted again", changed);
  return 0;
}
