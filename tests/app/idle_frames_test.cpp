// An idle window draws no frames: the application run on the window's frame
// pacer with a manual clock, in each state a window can rest in, counting the
// frames the pacer would draw while nothing happens.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "app/log_viewer_app.h"
#include "core/key_value_store.h"
#include "support/fake_log_sources.h"
#include "support/ui/local_tab.h"
#include "support/ui/ui_driver.h"
#include "view/frame_pacer.h"

namespace quorvil {
namespace idle_frames_test {

using testing::fake_log_sources;
using testing::FakeLogServiceState;
using testing::kCtrl;
using testing::LocalTab;
using testing::UiDriver;

// One window: the program's own panes on a fake log source.
struct IdleWindow {
  UiDriver ui;
  MemoryKeyValueStore store;
  std::shared_ptr<FakeLogServiceState> service = std::make_shared<FakeLogServiceState>();
  LocalTab lines;
  std::unique_ptr<LogViewerApp> app;

  void start(bool kubeconfig) {
    AppStartup s;
    s.storage = &store;
    s.make_service = [state = service](bool) -> Result<LogSources> {
      return fake_log_sources(state);
    };
    // Without a usable kubeconfig the side panel only says why.
    if (!kubeconfig) service->contexts = Error("stat ~/.kube/config: No such file or directory");
    s.parts = default_app_parts();
    auto created = LogViewerApp::create(ui.host(), std::move(s));
    ASSERT_TRUE(created.ok());
    app = std::move(created).value();
    ui.set_scene([this] { app->update(ui.host()); });
    ui.frames(2);
  }
  // Streams that open hold `count` lines.
  void streams_with_lines(std::size_t count, bool ended = false) {
    lines.add_lines(count);
    service->make_stream = [this, ended] {
      LogStream stream = lines.make_stream();
      if (ended) stream.stopped()->store(true);
      return Result<LogStream>(std::move(stream));
    };
  }
  void answer_namespaces(Result<std::vector<NamespaceItem>> answer) {
    ASSERT_FALSE(service->namespace_senders.empty());
    service->namespace_senders.back().send(std::move(answer));
  }
  void publish(AppMessage m) {
    app->app_context().publish(std::move(m));
    ui.frames(3);
  }

  // The window's loop for `span` of the manual clock, on a pacer that has seen
  // no input since its last frame: the frames it draws. A wait moves the clock
  // on at once; a wait for an event ends the span, as nothing will come.
  int frames_over(UiDuration span) {
    FramePacer pacer;
    pacer.on_frame_drawn(ui.clock().now(), ui.host().needs());
    const UiTime end = ui.clock().now() + span;
    int drawn = 0;
    while (ui.clock().now() < end) {
      const FrameWait wait = pacer.next(ui.clock().now(), ui.host().repaint()->pending());
      if (wait.draw_now) {
        const bool repainted = ui.host().repaint()->take();
        ui.frame();
        pacer.on_frame_drawn(ui.clock().now(), ui.host().needs(), repainted);
        ++drawn;
      } else if (wait.timeout) {
        ui.clock().advance(std::max(*wait.timeout, UiDuration(1)));
      } else {
        break;
      }
    }
    return drawn;
  }
};

constexpr auto kSettle = std::chrono::seconds(15);
constexpr auto kIdle = std::chrono::seconds(30);

TEST(IdleWindow, DrawsNoFramesInAnyRestingState) {
  struct Case {
    const char* name;
    bool kubeconfig;
    std::function<void(IdleWindow&)> setup;
  };
  const auto file_tab = [](IdleWindow& w) {
    w.streams_with_lines(5);
    w.publish(msg::OpenFile{"/logs/app.log"});
  };
  const Case cases[] = {
      {"no kubeconfig, no tab", false, [](IdleWindow&) {}},
      {"no kubeconfig, a file tab", false, file_tab},
      {"no kubeconfig, two file tabs", false,
       [&](IdleWindow& w) {
         file_tab(w);
         w.publish(msg::OpenFile{"/logs/other.log"});
       }},
      {"no kubeconfig, a file that could not be opened", false,
       [](IdleWindow& w) { w.publish(msg::OpenFile{"/logs/missing.log"}); }},
      {"side panel, a file tab", true,
       [&](IdleWindow& w) {
         w.answer_namespaces(std::vector<NamespaceItem>{NamespaceItem::all()});
         file_tab(w);
       }},
      {"side panel hidden, a file tab", true,
       [&](IdleWindow& w) {
         w.answer_namespaces(std::vector<NamespaceItem>{NamespaceItem::all()});
         w.ui.press(GLFW_KEY_1, kCtrl);
         w.ui.frames(30);
         file_tab(w);
       }},
      {"side panel, namespaces failed to load", true,
       [](IdleWindow& w) { w.answer_namespaces(Error("namespaces is forbidden")); }},
      {"a pod tab whose stream ended", true,
       [](IdleWindow& w) {
         w.answer_namespaces(std::vector<NamespaceItem>{NamespaceItem::all()});
         w.streams_with_lines(5, true);
         LoadPodsData data;
         data.kube_context = "fake-context";
         data.pods.push_back(PodData{});
         data.pods.back().name = "web-1";
         w.publish(msg::LoadSelectedPods{data});
       }},
  };
  for (const Case& c : cases) {
    IdleWindow w;
    w.start(c.kubeconfig);
    c.setup(w);
    w.frames_over(kSettle);
    EXPECT_EQ(w.frames_over(kIdle), 0) << c.name;
  }
}

TEST(IdleWindow, DrawsOnWhileSomethingLoads) {
  IdleWindow w;
  w.start(true);
  // The namespace list is loading: its spinner turns at the refresh rate.
  EXPECT_GE(w.frames_over(std::chrono::seconds(1)), 30);
  w.answer_namespaces(std::vector<NamespaceItem>{NamespaceItem::all()});
  w.frames_over(kSettle);
  EXPECT_EQ(w.frames_over(kIdle), 0);
}

// The frames drawn for new lines leave the table on them: a table that follows
// the tail shows the last line once the window is idle again.
TEST(IdleWindow, NewLinesReachTheScreenBeforeTheWindowRests) {
  IdleWindow w;
  w.start(false);
  w.streams_with_lines(5);
  w.publish(msg::OpenFile{"/logs/app.log"});
  w.frames_over(kSettle);
  ASSERT_TRUE(w.ui.shown("line 4", "cell"));
  for (std::size_t batch : {100u, 3000u, 1u}) {
    // A batch handled by the processor, and its request for a frame.
    w.lines.add_lines(batch);
    w.ui.host().repaint()->request();
    w.frames_over(kSettle);
    const std::string last = "line " + std::to_string(w.lines.all()->read().size() - 1);
    EXPECT_TRUE(w.ui.shown(last, "cell")) << last;
  }
}

}  // namespace idle_frames_test
}  // namespace quorvil
