// Index: Helpers, A kubeconfig that cannot be used, A live tab, A proxy password.
//
// The road from a kubeconfig context to a live log tab, through the real panes and
// the real Kubernetes service against a fake API server: the namespace is ticked,
// two pods are ticked, "Load logs" is pressed, and the tab fills with their lines.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <optional>

#include <nlohmann/json.hpp>

#include "app/app_parts.h"
#include "app/log_viewer_app.h"
#include "sources/kube/kube_fixture.h"
#include "sources/kube/kube_svc.h"
#include "support/eventually.h"
#include "support/fake_api_server.h"
#include "support/fake_pod_logs.h"
#include "support/log_capture.h"
#include "support/log_content.h"
#include "support/pod_list_json.h"
#include "support/temp_dir.h"
#include "support/ui/ui_driver.h"

namespace quorvil {
namespace side_panel_road_test {

using namespace std::chrono_literals;
using testing::eventually;
using testing::FakeApiServer;
using testing::FakePodLogs;
using testing::KubeFixture;
using testing::ScriptedReply;
using testing::UiDriver;

// [SECTION] Helpers

// Pods created at one fixed time, so that their age column is known.
std::string pods_of(const std::string& ns, const std::vector<std::string>& names) {
  return testing::pod_list_json(ns, names, "2024-05-01T10:00:00Z");
}

// True when the last frame drew a widget of `kind` whose label holds `piece`.
bool labelled_with(const UiDriver& ui, const std::string& kind, const std::string& piece) {
  for (const auto& r : ui.records()) {
    if (r.kind == kind && r.label.find(piece) != std::string::npos) return true;
  }
  return false;
}

bool shows_cell_with(const UiDriver& ui, const std::string& piece) {
  return labelled_with(ui, "cell", piece);
}

// The application with the real panes over a Kubernetes service that reads the
// kubeconfig `env` names.
std::unique_ptr<LogViewerApp> app_with_env(
    UiDriver& ui, KubeEnv env, MemoryKeyValueStore& store,
    std::optional<std::chrono::milliseconds> listing_timeout = {}) {
  AppStartup startup;
  startup.storage = &store;
  startup.make_service = [env, listing_timeout](bool) -> Result<LogSources> {
    KubeServiceOptions options;
    options.runtime.worker_threads = 2;
    options.runtime.blocking_threads = 1;
    options.env = env;
    if (listing_timeout) options.listing_timeout = *listing_timeout;
    auto made = KubeService::create(std::move(options));
    if (!made) return made.error();
    LogSources sources;
    sources.service = std::move(made).value();
    return sources;
  };
  startup.parts = default_app_parts();
  auto created = LogViewerApp::create(ui.host(), std::move(startup));
  EXPECT_TRUE(created.ok());
  if (!created) return nullptr;
  std::unique_ptr<LogViewerApp> app = std::move(created).value();
  ui.set_scene([&ui, a = app.get()] { a->update(ui.host()); });
  return app;
}

// The same over `kube`'s config.
std::unique_ptr<LogViewerApp> app_on(UiDriver& ui, KubeFixture& kube, MemoryKeyValueStore& store) {
  return app_with_env(ui, kube.setup().env, store, 5s);
}

// [SECTION] A kubeconfig that cannot be used

TEST(SidePanelRoad, AKubeconfigThatCannotBeUsedIsToldWithItsPathAndReason) {
  testing::TempDir dir;
  const std::string secret = "s3cr3t-t0ken-value";
  const std::string broken =
      dir.write("broken.yaml", "apiVersion: v1\nusers:\n- name: u\n  user:\n    token: " + secret +
                                   "\n    other: [unclosed\n");
  struct Case {
    const char* name;
    KubeEnv env;
    std::vector<std::string> pieces;  // what the pane and the toast must say
  };
  KubeEnv missing;
  missing.home = (dir / "home").string();  // no .kube folder in it
  KubeEnv unparsable;
  unparsable.kubeconfig = broken;
  unparsable.home = (dir / "home").string();
  const Case cases[] = {
      {"no kubeconfig", missing, {(dir / "home" / ".kube" / "config").string(), "No such file"}},
      {"a kubeconfig that does not parse", unparsable, {broken, "line 7"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::LogCapture log;
    UiDriver ui;
    MemoryKeyValueStore store;
    std::unique_ptr<LogViewerApp> app = app_with_env(ui, c.env, store);
    ASSERT_NE(app, nullptr);
    ui.frames(3);

    // The side panel is there, and its Context pane says what is wrong and how to go on.
    EXPECT_TRUE(app->nav_enabled());
    EXPECT_TRUE(ui.shown("No kubeconfig could be used", "text"));
    EXPECT_TRUE(labelled_with(ui, "text", "KUBECONFIG"));
    EXPECT_TRUE(labelled_with(ui, "text", "QUORVIL_DEMO=1"));
    for (const std::string& piece : c.pieces) {
      EXPECT_TRUE(labelled_with(ui, "text", piece)) << piece;
      EXPECT_TRUE(labelled_with(ui, "toast_error", piece)) << piece;
    }
    const auto& toasts = app->app_context().toasts.current();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].duration, std::chrono::seconds(10));
    // Never the file's text: a kubeconfig holds tokens.
    for (const auto& r : ui.records()) EXPECT_EQ(r.label.find(secret), std::string::npos);
    EXPECT_FALSE(log.has(secret));

    const auto records = log.records();
    const auto warn = std::find_if(records.begin(), records.end(), [&](const auto& r) {
      return r.level == spdlog::level::warn && r.target == "quorvil::namespace_list_view";
    });
    ASSERT_NE(warn, records.end());
    for (const std::string& piece : c.pieces)
      EXPECT_NE(warn->message.find(piece), std::string::npos);

    // The message stays after the toast has gone.
    ui.clock().advance(std::chrono::seconds(11));
    ui.frames(2);
    EXPECT_TRUE(app->app_context().toasts.current().empty());
    EXPECT_TRUE(ui.shown("No kubeconfig could be used", "text"));
    app.reset();
  }
}

// [SECTION] A live tab

TEST(SidePanelRoad, TickedPodsOfTheFakeClusterOpenALiveTab) {
  FakeApiServer server;
  KubeFixture kube;
  FakePodLogs pods{server};
  kube.write_config({server.url(), "", "token: t", "", true});
  server.route("GET", "/api/v1/namespaces",
               ScriptedReply::json(testing::namespace_list_json({"team-a", "team-b"})));
  server.route("GET", "/api/v1/namespaces/team-a/pods",
               ScriptedReply::json(pods_of("team-a", {"web-1", "web-2", "db-1"})));
  const std::int64_t base = (testing::unix_nanos_now() / 1'000'000'000 - 30) * 1'000'000'000;
  for (const char* pod : {"web-1", "web-2", "db-1"}) {
    pods.add_pod("team-a", pod);
    for (int i = 0; i < 5; ++i) {
      pods.log("team-a", pod, "app")
          .append(base + i * 1'000'000, fmt::format("{} says {}", pod, i));
    }
  }

  UiDriver ui;
  MemoryKeyValueStore store;
  std::unique_ptr<LogViewerApp> app = app_on(ui, kube, store);
  ASSERT_NE(app, nullptr);

  // Frames are drawn until the state is reached: the cluster answers on its own threads.
  const auto until_shown = [&ui](const std::string& label, const std::string& kind) {
    return eventually(
        [&] {
          ui.frame();
          return ui.shown(label, kind);
        },
        20s);
  };
  ASSERT_TRUE(until_shown("team-a", "checkbox"));
  EXPECT_EQ(app->app_context().selected_context, "test");
  ASSERT_TRUE(ui.click("team-a", "checkbox"));
  ASSERT_TRUE(until_shown("web-2", "checkbox"));
  ASSERT_TRUE(ui.click("web-1", "checkbox"));
  ASSERT_TRUE(ui.click("db-1", "checkbox"));
  ui.frames(2);
  ASSERT_TRUE(ui.click("Load logs", "button"));
  ASSERT_TRUE(eventually(
      [&] {
        ui.frame();
        return !ui.labels("tab").empty();
      },
      20s));
  ASSERT_EQ(ui.labels("tab").size(), 1u);
  const std::string title = ui.labels("tab")[0];
  EXPECT_NE(title.find("web-1"), std::string::npos) << title;
  EXPECT_NE(title.find("db-1"), std::string::npos) << title;
  EXPECT_EQ(title.find("web-2"), std::string::npos) << title;

  ASSERT_TRUE(eventually(
      [&] {
        ui.frame();
        return shows_cell_with(ui, "web-1 says 4") && shows_cell_with(ui, "db-1 says 4");
      },
      20s));
  EXPECT_FALSE(shows_cell_with(ui, "web-2 says"));
  ASSERT_FALSE(pods.attaches("team-a", "web-1", "app").empty());
  EXPECT_EQ(pods.attaches("team-a", "web-1", "app")[0].param("sinceSeconds"), "1800");
  EXPECT_TRUE(pods.attaches("team-a", "web-2", "app").empty());

  app.reset();  // tabs, streams and the service go before the server
}

// [SECTION] A proxy password

TEST(SidePanelRoad, AProxyPasswordReachesNoToastAndNoLogRecord) {
  FakeApiServer server;
  KubeFixture kube;
  kube.write_config({server.url(), "", "token: t", "", true});
  testing::LogCapture log;
  UiDriver ui;
  MemoryKeyValueStore store;
  std::unique_ptr<LogViewerApp> app = app_on(ui, kube, store);
  ASSERT_NE(app, nullptr);
  // Only http:// proxies are supported: the load fails and says why.
  app->settings().proxy_config = ProxyConfig{true, "socks5://alice:pa55word@proxy.example:1080"};
  ASSERT_TRUE(eventually(
      [&] {
        ui.frame();
        return labelled_with(ui, "toast_error", "Failed to load namespaces: ");
      },
      20s));
  EXPECT_TRUE(log.has("Failed to load namespaces: ")) << log.text();
  EXPECT_FALSE(log.has("pa55word")) << log.text();
  EXPECT_FALSE(log.has("alice")) << log.text();
  for (const auto& toast : app->app_context().toasts.current()) {
    EXPECT_EQ(toast.text.find("pa55word"), std::string::npos) << toast.text;
  }
  app.reset();
}

}  // namespace side_panel_road_test
}  // namespace quorvil
