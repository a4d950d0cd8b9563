// The README's picture: the real window on the demo cluster, with a tab of
// several pods, the two built-in searches applied (both made defaults, so
// their highlights show) and, where the toolbar offers them, the timeline and
// the facets pane. Run under Xvfb (`make screenshot`); writes the PNG named on
// the command line and exits.
//
// The pods are ordered through the message bus as the pod pane orders them;
// the toolbar is clicked by label through the widget registry, with input
// played into the window before each frame, so nothing here depends on where
// a widget is drawn.
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "app/app_window.h"
#include "app/log_source.h"
#include "app/log_viewer_app.h"
#include "app/window_icon.h"
#include "core/key_value_store.h"

using namespace quorvil;

namespace {

constexpr int kFrames = 900;
constexpr const char* kNamespace = "production";
constexpr std::size_t kPods = 4;
// The toolbar's toggles, clicked once each when they are shown.
const char* const kToggles[] = {"Toggle timeline", "Facet view"};

// A click by label: three frames (move, press, release), as a user would.
class Pilot {
 public:
  void input(ImGuiIO& io) {
    if (!click_) {
      // Away from everything, so that no hover effect shows in the picture.
      io.MousePos = {-FLT_MAX, -FLT_MAX};
      io.MouseDown[0] = false;
      return;
    }
    io.MousePos = click_->pos;
    io.MouseDown[0] = click_->step == 1;
    if (++click_->step > 2) click_.reset();
  }

  // After each frame: the next step of the script.
  void after_frame(LogViewerApp& app, ui::UiHost& host) {
    AppContext& ctx = app.app_context();
    if (!pods_asked_) {
      auto contexts = ctx.service->list_contexts();
      if (!contexts || contexts->empty()) return;
      context_ = contexts->front();
      pods_ = ctx.service->load_pods({NamespaceItem::of(kNamespace)}, context_, std::nullopt);
      pods_asked_ = true;
      return;
    }
    if (!ordered_) {
      auto polled = pods_.poll();
      if (!polled) {
        std::fprintf(stderr, "the demo pods could not be listed\n");
        failed_ = true;
        ordered_ = true;
        return;
      }
      if (!polled->has_value()) return;
      if (!**polled) {
        std::fprintf(stderr, "the demo pods could not be listed: %s\n",
                     (**polled).error().full_text().c_str());
        failed_ = true;
        ordered_ = true;
        return;
      }
      LoadPodsData order;
      for (const PodData& pod : (**polled).value()) {
        if (order.pods.size() == kPods) break;
        order.pods.push_back(pod);
      }
      order.since_seconds = 30 * 60;
      order.kube_context = context_;
      ctx.publish(msg::LoadSelectedPods{order});
      ordered_ = true;
      published_ = true;
      return;
    }
    if (click_) return;
    for (std::size_t i = 0; i < std::size(kToggles); ++i) {
      if (clicked_[i]) continue;
      if (const ui::WidgetRecord* r = host.registry().find(kToggles[i], "icon_button")) {
        click_ = Click{r->center(), 0};
        clicked_[i] = true;
        return;
      }
    }
  }

  // The tab was ordered: the picture shows what it should.
  bool ok() const { return published_ && !failed_; }

 private:
  struct Click {
    ImVec2 pos;
    int step = 0;
  };
  std::optional<Click> click_;
  bool pods_asked_ = false;
  bool ordered_ = false;
  bool published_ = false;
  bool failed_ = false;
  bool clicked_[std::size(kToggles)] = {};
  std::string context_;
  Promise<Result<std::vector<PodData>>> pods_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUTPUT.png\n", argv[0]);
    return EXIT_FAILURE;
  }
  auto icon = decode_window_icon();
  if (!icon) return EXIT_FAILURE;

  // Settings of a first start, with both built-in searches applied to new tabs.
  MemoryKeyValueStore storage;
  AppConfig settings = default_app_config();
  for (SavedSearch& search : settings.saved_searches) search.is_default = true;
  storage.set_string(kConfigKey, serialize_app_config(settings).value());

  Pilot pilot;
  WindowOptions options;
  options.width = 1600;
  options.height = 900;
  options.icon = std::move(icon).value();
  options.screenshot_path = argv[1];
  options.exit_after_frames = kFrames;
  options.script_input = [&pilot](ImGuiIO& io) { pilot.input(io); };
  auto window = AppWindow::create(options);
  if (!window) {
    std::fprintf(stderr, "%s\n", window.error().full_text().c_str());
    return EXIT_FAILURE;
  }
  (*window)->host().registry().set_enabled(true);

  AppStartup startup;
  startup.storage = &storage;
  startup.demo = true;
  startup.make_service = make_log_sources;
  startup.parts = default_app_parts();
  startup.open_web = [](const std::string&) {};
  auto app = LogViewerApp::create((*window)->host(), std::move(startup));
  if (!app) {
    std::fprintf(stderr, "%s\n", app.error().full_text().c_str());
    return EXIT_FAILURE;
  }
  LogViewerApp& a = **app;
  (*window)->run(
      [&](ui::UiHost& host) {
        a.update(host);
        pilot.after_frame(a, host);
      },
      [] {});
  if (!pilot.ok()) {
    std::fprintf(stderr, "no tab of pods was opened\n");
    return EXIT_FAILURE;
  }
  return EXIT_SUCCESS;
}
