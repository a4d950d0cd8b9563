// The side panel's two panes drawn headless over a scripted log source: choosing the
// context, ticking namespaces, listing and ticking pods, the history field, and the
// load buttons that order a log tab.
//
// Index: Fixture, Contexts, Namespaces, Pods, History field, Load buttons.
#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/fake_log_service.h"
#include "support/log_capture.h"
#include "support/ui/pane_host.h"
#include "support/ui/ui_driver.h"
#include "ui/namespace_list_view.h"
#include "ui/pod_list_view.h"

namespace quorvil::ui {
namespace side_panel_test {

using testing::FakeLogService;
using testing::FakeLogServiceState;
using testing::LogCapture;
using testing::UiDriver;
using SysClock = std::chrono::system_clock;

// Drives the namespace and pod panes together over a fake service whose answers the tests send by
// hand. A click changes a pane, the pane updates the shared context or publishes a message, and
// the other pane and the fixture's own subscription pick that up in this or a later frame, which
// is why tests run a few frames after each input. Contexts are listed on the first frame and one
// is chosen on the next, so a load can be answered only after that. Two clocks are at work: a
// fixed wall time for pod ages, and a clock the tests advance for toasts.
const SysClock::time_point kWallNow = SysClock::time_point{} + std::chrono::hours(24 * 20'000);

NamespaceItem ns_row(const std::string& name) {
  return NamespaceItem::of(name);
}

PodData pod_row(std::string name, std::string ns, PodState state = PodState::Running) {
  PodData p;
  p.name = std::move(name);
  p.namespace_name = std::move(ns);
  // Pods are 90 minutes old by default, measured from the fixed wall time, so their age does not
  // depend on when the tests run.
  p.created_at = kWallNow - std::chrono::minutes(90);
  p.state = state;
  return p;
}

// [SECTION] Fixture

class SidePanel : public ::testing::Test {
 protected:
  // Builds the context and both panes; `stored` is the context the settings remember.
  void start(std::optional<std::string> stored = std::nullopt) {
    auto settings = std::make_shared<AppConfig>(default_app_config());
    settings->context = std::move(stored);
    // The test and the context share one AppConfig object, so a context picked in the pane can be
    // read back through `settings_`.
    settings_ = settings;
    // The context owns the service, but the service works on the shared `service_` state. Through
    // it a test scripts answers and counts calls after the service itself has been handed over.
    ctx_ = std::make_unique<AppContext>(settings, std::make_unique<FakeLogService>(service_),
                                        ui_.clock().clock());
    namespaces_ = std::make_unique<NamespaceListView>(*ctx_);
    pods_ = std::make_unique<PodListView>(*ctx_, [] { return kWallNow; });
    // The subscription is made before the first frame, so it receives what the panes publish while
    // they are drawn.
    watcher_ = ctx_->subscribe();
    // The namespaces are drawn before the pods, and click_nth relies on that order. The scene
    // takes at most one message a frame, so a test that expects several must run at least as many
    // frames before it counts them.
    ui_.set_scene([this] {
      draw_pane("namespaces", *namespaces_, {0, 0}, {400, 380});
      draw_pane("pods", *pods_, {0, 400}, {700, 390});
      // What the panes published this frame, one message per frame as every subscriber.
      if (auto m = ctx_->try_recv(watcher_)) published_.push_back(std::move(*m));
    });
  }

  void draw_pane(const char* name, Pane& pane, ImVec2 pos, ImVec2 size) {
    testing::draw_pane_in_host(pane, *ctx_, size, name, pos);
  }

  // Starts with one context and answers its namespace load with `names` ("All" first).
  void start_with_namespaces(const std::vector<std::string>& names) {
    service_->contexts = std::vector<std::string>{"dev", "prod"};
    start();
    ui_.frames(2);
    // A failed ASSERT in a helper leaves the helper but not the test that called it, so the test
    // goes on and reports further failures.
    ASSERT_EQ(service_->namespace_senders.size(), 1u);
    std::vector<NamespaceItem> rows{NamespaceItem::all()};
    for (const auto& n : names) rows.push_back(ns_row(n));
    // Each load adds a sender, and the last one belongs to the newest load. The rows reach the
    // pane when a later frame looks for the answer.
    service_->namespace_senders.back().send(rows);
    ui_.frames(2);
  }

  // Ticks `ns` and answers the pod load with `pods`.
  void show_pods(const std::string& ns, std::vector<PodData> pods) {
    // The tick is what starts the pod load, so the sender used below does not exist until the
    // frames after this click have run.
    ASSERT_TRUE(ui_.click(ns, "checkbox"));
    ui_.frames(2);
    ASSERT_FALSE(service_->pod_senders.empty());
    service_->pod_senders.back().send(std::move(pods));
    ui_.frames(2);
  }

  // No selection and an empty one both give an empty list here; a test that has to tell them apart
  // checks has_value() on the context itself.
  std::vector<std::string> ticked_namespaces_of_context() const {
    std::vector<std::string> out;
    if (ctx_->selected_namespaces) {
      for (const auto& n : *ctx_->selected_namespaces) out.push_back(n.display_name);
    }
    return out;
  }

  template <typename M>
  int count_published() const {
    // Counts everything collected since `published_` was last cleared; start() does not clear it.
    int n = 0;
    for (const auto& m : published_) n += std::holds_alternative<M>(m) ? 1 : 0;
    return n;
  }

  // Returns copies in the order of publishing, so index 1 is the second order a test placed.
  std::vector<LoadPodsData> load_orders() const {
    std::vector<LoadPodsData> out;
    for (const auto& m : published_) {
      if (auto* load = std::get_if<msg::LoadSelectedPods>(&m)) out.push_back(load->data);
    }
    return out;
  }

  // Clicks the n-th widget (from 0, in drawing order) with this label and kind: both
  // panes have a "Refresh", the namespaces' first.
  bool click_nth(const std::string& label, const std::string& kind, std::size_t n) {
    // The centres are collected first and the click comes after the loop, since a click can run
    // frames that replace the records being walked.
    std::vector<ImVec2> found;
    for (const auto& r : ui_.records()) {
      if (r.kind == kind && r.label == label) found.push_back(r.center());
    }
    // Asking for the n-th needs n + 1 matches: with one "Refresh" on screen, n = 1 gives false
    // instead of a click in the wrong place. True means only that the widget was found, as a
    // disabled one is clicked too.
    if (found.size() <= n) return false;
    ui_.click_at(found[n]);
    return true;
  }
  bool refresh_namespaces() { return click_nth("Refresh", "icon_button", 0); }
  bool refresh_pods() { return click_nth("Refresh", "icon_button", 1); }

  // A row that is not drawn also counts as not ticked, so a false result does not prove that the
  // row is there.
  bool ticked(const std::string& label) const {
    const WidgetRecord* r = ui_.find(label, "checkbox");
    return r != nullptr && r->active;
  }

  UiDriver ui_;
  std::shared_ptr<FakeLogServiceState> service_ = std::make_shared<FakeLogServiceState>();
  std::shared_ptr<AppConfig> settings_;
  // Declared before the panes because they are built from it; members are destroyed in reverse
  // order, so the panes go first.
  std::unique_ptr<AppContext> ctx_;
  std::unique_ptr<NamespaceListView> namespaces_;
  std::unique_ptr<PodListView> pods_;
  Subscription watcher_;
  std::vector<AppMessage> published_;
};

// [SECTION] Contexts

TEST_F(SidePanel, TheFirstFrameListsTheNextChoosesAndLoads) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    Result<std::vector<std::string>> listed;
    std::string shown;                  // the selector's face
    std::vector<std::string> loads;     // namespace loads started
    std::optional<std::string> chosen;  // AppContext.selected_context
  };
  // A stored context wins even if the listing lacks it or fails. Without one, the first listed
  // context is taken, and if there is none, nothing is chosen and no load starts.
  const Case cases[] = {
      {"the first context", std::nullopt, std::vector<std::string>{"a", "b"}, "a", {"a"}, "a"},
      {"the stored one", std::string("b"), std::vector<std::string>{"a", "b"}, "b", {"b"}, "b"},
      {"a stored one the kubeconfig lost",
       std::string("gone"),
       std::vector<std::string>{"a", "b"},
       "gone",
       {"gone"},
       "gone"},
      {"an empty kubeconfig", std::nullopt, std::vector<std::string>{}, "", {}, std::nullopt},
      {"an unreadable kubeconfig, a stored context",
       std::string("x"),
       Error("broken"),
       "",
       {"x"},
       "x"},
      {"an unreadable kubeconfig", std::nullopt, Error("broken"), "", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case needs a fresh state, because the call counters and the recorded loads add up. It
    // has to be in place before start(), which passes it to the new service.
    service_ = std::make_shared<FakeLogServiceState>();
    service_->contexts = c.listed;
    published_.clear();
    start(c.stored);
    ui_.frame();
    EXPECT_EQ(service_->list_contexts_calls, 1);
    EXPECT_TRUE(service_->namespace_loads.empty()) << "nothing is chosen on the first frame";
    ui_.frames(4);
    EXPECT_EQ(service_->list_contexts_calls, 1) << "listed once per run";
    EXPECT_EQ(service_->namespace_loads, c.loads);
    EXPECT_EQ(ctx_->selected_context, c.chosen);
    // Five frames have run by now, so a pane that published its choice on every frame would be
    // caught here.
    EXPECT_EQ(count_published<msg::KubeContextSelected>(), c.chosen ? 1 : 0);
    // After a failed listing the selector's face is not checked; the context chosen in that case
    // is checked above.
    if (c.listed.ok()) {
      const WidgetRecord* face = ui_.find(c.shown, "combo");
      EXPECT_NE(face, nullptr) << c.shown;
    }
  }
}

TEST_F(SidePanel, AnUnreadableKubeconfigIsToldOnceForTenSeconds) {
  // The percent sign and the "##" have to reach the toast unchanged, neither read as a format nor
  // cut off as a widget id.
  service_->contexts = Error("failed to read kubeconfig from '/h/.kube/config': 100% ##broken");
  start();
  ui_.frames(5);
  const auto& toasts = ctx_->toasts.current();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].kind, ToastKind::Error);
  EXPECT_EQ(toasts[0].text, "failed to read kubeconfig from '/h/.kube/config': 100% ##broken");
  EXPECT_EQ(toasts[0].duration, std::chrono::seconds(10));
}

TEST_F(SidePanel, WithoutAContextTheRefreshRowIsDisabled) {
  service_->contexts = std::vector<std::string>{};
  start();
  ui_.frames(3);
  // The click only has to find the button. That the row is disabled shows in what follows: no load
  // and no spinner.
  ASSERT_TRUE(refresh_namespaces());
  ui_.frames(2);
  EXPECT_TRUE(service_->namespace_loads.empty());
  EXPECT_FALSE(ui_.shown("Loading", "spinner"));
}

TEST_F(SidePanel, PickingAnotherContextClearsTheNamespacesAndLoadsIt) {
  start_with_namespaces({"default"});
  ASSERT_TRUE(ui_.click("default", "checkbox"));
  ui_.frames(2);
  ASSERT_EQ(ticked_namespaces_of_context(), (std::vector<std::string>{"default"}));

  // The chosen entry again changes nothing.
  ASSERT_TRUE(ui_.click("dev", "combo"));
  ui_.frame();
  ASSERT_TRUE(ui_.click("dev", "selectable"));
  ui_.frames(2);
  // Still one load, the one from the start: choosing the current context again must neither load
  // nor drop the ticked namespace.
  EXPECT_EQ(service_->namespace_loads, (std::vector<std::string>{"dev"}));

  ASSERT_TRUE(ui_.click("dev", "combo"));
  ui_.frame();  // the drop-down takes its size in its first frame
  EXPECT_EQ(ui_.labels("selectable"), (std::vector<std::string>{"dev", "prod"}));
  EXPECT_TRUE(ui_.find("dev", "selectable")->active);
  ASSERT_TRUE(ui_.click("prod", "selectable"));
  ui_.frames(2);
  EXPECT_EQ(ctx_->selected_context, "prod");
  // The ticked namespace belonged to "dev", so the change resets the selection to no value instead
  // of carrying the name over to "prod".
  EXPECT_FALSE(ctx_->selected_namespaces.has_value());
  EXPECT_EQ(settings_->context, "prod");
  EXPECT_EQ(service_->namespace_loads, (std::vector<std::string>{"dev", "prod"}));
  EXPECT_TRUE(ui_.shown("prod", "combo"));
  EXPECT_TRUE(ui_.shown("No namespace selected", "text"));
}

TEST_F(SidePanel, ContextNamesWithFormatAndIdCharactersArePickedWhole) {
  // In Dear ImGui a label's text from "##" on is part of the id but not shown, so both "a" names
  // would look alike, and "%s" used as a format would ask for an argument that is not there.
  service_->contexts = std::vector<std::string>{"a##1", "a##2", "100%s"};
  start();
  ui_.frames(3);
  EXPECT_TRUE(ui_.shown("a##1", "combo"));
  for (const char* pick : {"a##2", "100%s"}) {
    SCOPED_TRACE(pick);
    // The selector is labelled with the current context, so the label to click changes on each
    // turn: "a##1" first, then "a##2".
    ASSERT_TRUE(ui_.click(ctx_->selected_context.value_or(""), "combo"));
    ui_.frame();
    EXPECT_EQ(ui_.labels("selectable"), (std::vector<std::string>{"a##1", "a##2", "100%s"}));
    ASSERT_TRUE(ui_.click(pick, "selectable"));
    ui_.frames(2);
    EXPECT_EQ(ctx_->selected_context, pick);
    EXPECT_EQ(settings_->context, pick);
    EXPECT_TRUE(ui_.shown(pick, "combo"));
  }
  // Three loads: "a##1" was chosen at the start as the first in the list, and the two picks add
  // one each.
  EXPECT_EQ(service_->namespace_loads, (std::vector<std::string>{"a##1", "a##2", "100%s"}));
}

// [SECTION] Namespaces

TEST_F(SidePanel, AllAndTheNamespacesExcludeEachOther) {
  start_with_namespaces({"default", "kube-system", "team"});
  struct Step {
    const char* click;
    std::vector<std::string> selected;
  };
  // The steps build on each other. "All" replaces the two ticks before it, "team" then replaces
  // "All", and clicking "team" again leaves nothing ticked.
  const Step steps[] = {
      {"default", {"default"}},
      {"kube-system", {"default", "kube-system"}},
      {"All", {"All"}},
      {"team", {"team"}},
      {"team", {}},  // the last tick gone: no selection, still published
  };
  int published = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.click);
    ASSERT_TRUE(ui_.click(s.click, "checkbox"));
    ui_.frames(2);
    ++published;
    EXPECT_EQ(ticked_namespaces_of_context(), s.selected);
    // When the last tick goes, the context holds no value rather than an empty list.
    EXPECT_EQ(ctx_->selected_namespaces.has_value(), !s.selected.empty());
    // One click makes one message, even when it also unticks other rows: ticking "All" over two
    // namespaces adds 1 to the count, not 3.
    EXPECT_EQ(count_published<msg::NamespacesSelected>(), published);
  }
}

TEST_F(SidePanel, TheFilterIgnoresCaseAndHidesAll) {
  start_with_namespaces({"default", "kube-system", "kube-public"});
  ASSERT_TRUE(ui_.click("All", "checkbox"));
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("Filter namespaces", "text_field"));
  // Typed in capitals, the text matches "kube-system" but not "kube-public", which differs after
  // the dash.
  ui_.type("KUBE-S");
  ui_.frames(2);
  EXPECT_EQ(ui_.labels("checkbox").size(), 1u + 1u) << "kube-system and the pods' select-all";
  EXPECT_TRUE(ui_.shown("kube-system", "checkbox"));
  EXPECT_FALSE(ui_.shown("All", "checkbox"));
  // Ticking a shown namespace unticks the hidden "All".
  ASSERT_TRUE(ui_.click("kube-system", "checkbox"));
  ui_.frames(2);
  EXPECT_EQ(ticked_namespaces_of_context(), (std::vector<std::string>{"kube-system"}));
}

TEST_F(SidePanel, NamesWithFormatAndIdCharactersEachKeepTheirTick) {
  // The "b" names differ only after "##", and "###" makes Dear ImGui build the id from that point
  // on; the percent signs would be read as a format.
  start_with_namespaces({"a%s%n", "b##x", "b##y", "###c"});
  for (const char* name : {"a%s%n", "b##x", "b##y", "###c"})
    EXPECT_TRUE(ui_.shown(name, "checkbox"));
  ASSERT_TRUE(ui_.click("b##y", "checkbox"));
  ui_.frames(2);
  EXPECT_EQ(ticked_namespaces_of_context(), (std::vector<std::string>{"b##y"}));
  ASSERT_TRUE(ui_.click("a%s%n", "checkbox"));
  ui_.frames(2);
  // The selection follows the order of the list, not of the clicks: "b##y" was ticked first but
  // comes second.
  EXPECT_EQ(ticked_namespaces_of_context(), (std::vector<std::string>{"a%s%n", "b##y"}));
}

TEST_F(SidePanel, AFailedNamespaceLoadReportsOnceAndRefreshLoadsAgain) {
  LogCapture log;
  service_->contexts = std::vector<std::string>{"dev"};
  start();
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Loading", "spinner"));
  service_->namespace_senders.back().send(Error("namespaces is forbidden"));
  // Several frames pass after one failure, so a report repeated on each frame would show up as
  // extra toasts and log entries.
  ui_.frames(5);
  EXPECT_FALSE(ui_.shown("Loading", "spinner"));
  ASSERT_EQ(ctx_->toasts.current().size(), 1u);
  EXPECT_EQ(ctx_->toasts.current()[0].text, "Failed to load namespaces: namespaces is forbidden");
  EXPECT_EQ(log.messages("quorvil::namespace_list_view"),
            (std::vector<std::string>{"Failed to load namespaces: namespaces is forbidden"}));

  ASSERT_TRUE(refresh_namespaces());
  ui_.frame();
  EXPECT_EQ(service_->namespace_loads, (std::vector<std::string>{"dev", "dev"}));
  // The refresh started a second load with its own sender, so the answer goes to the last sender;
  // the first has already delivered its error.
  service_->namespace_senders.back().send(std::vector<NamespaceItem>{NamespaceItem::all()});
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("All", "checkbox"));
}

TEST_F(SidePanel, ANamespaceLoadErrorKeepsItsReasonUntilARetrySucceeds) {
  service_->contexts = std::vector<std::string>{"dev"};
  start();
  ui_.frames(2);
  const std::string reason = "Couldn't connect to server";
  service_->namespace_senders.back().send(Error(reason));
  ui_.frames(2);
  const auto& toasts = ctx_->toasts.current();
  ASSERT_EQ(toasts.size(), 1u);
  EXPECT_EQ(toasts[0].kind, ToastKind::Error);
  EXPECT_EQ(toasts[0].text, "Failed to load namespaces: " + reason);
  EXPECT_EQ(toasts[0].duration, std::chrono::seconds(10));

  // Long after the toast, the pane still says what failed and why, beside its Refresh.
  ui_.clock().advance(std::chrono::seconds(30));
  // Thirty seconds is well past the toast's ten, so whatever still shows the error now comes from
  // the pane's own state.
  ui_.frames(2);
  EXPECT_TRUE(ctx_->toasts.current().empty());
  // The stored error is the bare reason; the toast puts "Failed to load namespaces: " in front of
  // it, and the pane draws the two as separate texts.
  EXPECT_EQ(namespaces_->load_error, reason);
  EXPECT_TRUE(ui_.shown("Failed to load namespaces", "text"));
  EXPECT_TRUE(ui_.shown(reason, "text"));

  // A retry that fails again keeps the state; one that succeeds clears it.
  ASSERT_TRUE(refresh_namespaces());
  ui_.frame();
  EXPECT_TRUE(ui_.shown("Loading", "spinner"));
  // While the retry is running, the spinner and the old reason show together; the error is not
  // cleared when a load starts.
  EXPECT_TRUE(ui_.shown(reason, "text"));
  service_->namespace_senders.back().send(Error("Timeout was reached"));
  ui_.frames(2);
  // A second failure replaces the reason instead of adding to it.
  EXPECT_EQ(namespaces_->load_error, "Timeout was reached");
  EXPECT_TRUE(ui_.shown("Timeout was reached", "text"));
  ASSERT_TRUE(refresh_namespaces());
  ui_.frame();
  service_->namespace_senders.back().send(std::vector<NamespaceItem>{NamespaceItem::all()});
  ui_.frames(2);
  EXPECT_FALSE(namespaces_->load_error.has_value());
  EXPECT_FALSE(ui_.shown("Failed to load namespaces", "text"));
  EXPECT_TRUE(ui_.shown("All", "checkbox"));
}

TEST_F(SidePanel, RefreshDeliversUntickedRowsAndKeepsTheSelection) {
  start_with_namespaces({"default"});
  ASSERT_TRUE(ui_.click("default", "checkbox"));
  ui_.frames(2);
  ASSERT_TRUE(refresh_namespaces());
  ui_.frame();
  service_->namespace_senders.back().send(
      std::vector<NamespaceItem>{NamespaceItem::all(), ns_row("default")});
  ui_.frames(2);
  // The two checks read different places: the row in the pane arrives unticked with the new list,
  // while the context keeps the selection made before the refresh.
  EXPECT_FALSE(ticked("default"));
  EXPECT_EQ(ticked_namespaces_of_context(), (std::vector<std::string>{"default"}));
}

// [SECTION] Pods

TEST_F(SidePanel, PodsOfOneNameInTwoNamespacesAreTickedApart) {
  start_with_namespaces({"a", "b"});
  ASSERT_TRUE(ui_.click("All", "checkbox"));
  ui_.frames(2);
  // Ticking "All" makes one pod load, not one for each namespace.
  ASSERT_EQ(service_->pod_loads, 1);
  // Sent as web in "b", web in "a", then the db pod. Sorting by name moves the db pod to the front
  // and leaves the two web rows in the order they were sent.
  service_->pod_senders.back().send(
      std::vector<PodData>{pod_row("web", "b"), pod_row("web", "a"), pod_row("db%d##1", "a")});
  ui_.frames(2);
  EXPECT_EQ(ui_.labels("checkbox"),
            (std::vector<std::string>{"All", "a", "b", "Select all pods", "db%d##1", "web", "web"}))
      << "sorted by name; equal names keep the list's order";
  // The second "web" row is the pod of namespace "a".
  const std::vector<WidgetRecord>& records = ui_.records();
  // Both rows have the same label, so a click by label could not choose between them; their
  // positions can.
  std::vector<ImVec2> webs;
  for (const auto& r : records) {
    if (r.kind == "checkbox" && r.label == "web") webs.push_back(r.center());
  }
  ASSERT_EQ(webs.size(), 2u);
  ui_.click_at(webs[1]);
  ui_.frames(2);
  ASSERT_TRUE(pods_->pods_to_load.has_value());
  ASSERT_EQ(pods_->pods_to_load->size(), 1u);
  EXPECT_EQ((*pods_->pods_to_load)[0].namespace_name, "a");
  ASSERT_TRUE(ui_.click("db%d##1", "checkbox"));
  ui_.frames(2);
  ASSERT_EQ(pods_->pods_to_load->size(), 2u);
  // Pods to load keep the order of ticking: "web" was ticked first and stays first, although the
  // db pod stands above it in the list.
  EXPECT_EQ((*pods_->pods_to_load)[0].name, "web");
  EXPECT_EQ((*pods_->pods_to_load)[1].name, "db%d##1");
}

TEST_F(SidePanel, SelectAllFollowsTheFilterUntilAPodIsTickedByHand) {
  start_with_namespaces({"default"});
  show_pods("default",
            {pod_row("api-1", "default"), pod_row("api-2", "default"), pod_row("web", "default")});
  ASSERT_TRUE(ui_.click("Select all pods", "checkbox"));
  ui_.frames(2);
  ASSERT_EQ(pods_->pods_to_load->size(), 3u);
  ASSERT_TRUE(ui_.click("Filter pods", "text_field"));
  ui_.type("API");
  ui_.frames(2);
  // Select-all stays in force while the filter changes, so the three pods shrink to "api-1" and
  // "api-2".
  EXPECT_EQ(pods_->pods_to_load->size(), 2u) << "the filter unticks what it hides";
  ASSERT_TRUE(ui_.click("api-2", "checkbox"));
  ui_.frames(2);
  EXPECT_FALSE(pods_->selection.select_all);
  EXPECT_TRUE(pods_->selection.manual_selection);
  // The click by hand ends select-all and unticks "api-2", which leaves one of the two pods the
  // filter shows.
  ASSERT_EQ(pods_->pods_to_load->size(), 1u);
  EXPECT_EQ((*pods_->pods_to_load)[0].name, "api-1");
}

TEST_F(SidePanel, SortHeadersFlipAndSwitchColumns) {
  start_with_namespaces({"default"});
  PodData young = pod_row("b-young", "default");
  // The ages are 90 minutes for "a-old", 5 for "b-young" and none for "c-unknown", so sorting by
  // name and sorting by age give different orders.
  young.created_at = kWallNow - std::chrono::minutes(5);
  PodData unknown = pod_row("c-unknown", "default");
  unknown.created_at.reset();
  show_pods("default", {pod_row("a-old", "default"), young, unknown});
  auto pod_labels = [this] {
    std::vector<std::string> out = ui_.labels("checkbox");
    out.erase(out.begin(), out.begin() + 3);  // "All", "default", "Select all pods"
    return out;
  };
  EXPECT_EQ(pod_labels(), (std::vector<std::string>{"a-old", "b-young", "c-unknown"}));
  // The list already starts sorted by pod name, so this first click on the header turns the order
  // round.
  ASSERT_TRUE(ui_.click("Pod", "button"));
  ui_.frames(2);
  EXPECT_EQ(pod_labels(), (std::vector<std::string>{"c-unknown", "b-young", "a-old"}));
  ASSERT_TRUE(ui_.click("Age", "button"));
  ui_.frames(2);
  // A new column starts with the lowest age first, 5 minutes before 90, and the pod without a
  // creation time comes last. The next click reverses the whole order, which puts that pod first.
  EXPECT_EQ(pod_labels(), (std::vector<std::string>{"b-young", "a-old", "c-unknown"}));
  ASSERT_TRUE(ui_.click("Age", "button"));
  ui_.frames(2);
  EXPECT_EQ(pod_labels(), (std::vector<std::string>{"c-unknown", "a-old", "b-young"}));
}

TEST_F(SidePanel, TheAgeColumnFitsItsText) {
  start_with_namespaces({"default"});
  PodData old = pod_row("old", "default");
  old.created_at = kWallNow - (std::chrono::hours(1082 * 24 + 4) + std::chrono::minutes(34));
  // Created by a node whose clock was far behind.
  PodData skewed = pod_row("skewed", "default");
  // The fixed wall time is 20,000 days after the clock's epoch, so this pod was created 2 minutes
  // after the epoch, close to the longest age that time allows.
  skewed.created_at = kWallNow - (std::chrono::hours(19999 * 24 + 23) + std::chrono::minutes(58));
  show_pods("default", {old, skewed, pod_row("new", "default")});
  ui_.frames(3);
  for (const std::string age : {"1082d 4h 34m", "19999d 23h 58m"}) {
    const WidgetRecord* cell = ui_.find(age, "text");
    ASSERT_NE(cell, nullptr) << age;
    // Records are clipped to what shows: the whole text shows.
    EXPECT_NEAR(cell->max.x - cell->min.x, ImGui::CalcTextSize(age.c_str()).x, 0.5f) << age;
  }
}

TEST_F(SidePanel, AFailedPodLoadStaysUntilRefresh) {
  LogCapture log;
  start_with_namespaces({"a", "b"});
  ASSERT_TRUE(ui_.click("a", "checkbox"));
  ui_.frames(2);
  service_->pod_senders.back().send(Error("pods is forbidden"));
  ui_.frames(3);
  EXPECT_TRUE(ui_.shown("Failed to load pods", "text"));
  EXPECT_TRUE(ui_.shown("pods is forbidden", "text"));
  {
    // The block ends the use of this reference before the clock moves on and the toasts expire.
    const auto& toasts = ctx_->toasts.current();
    ASSERT_EQ(toasts.size(), 1u);
    EXPECT_EQ(toasts[0].kind, ToastKind::Error);
    EXPECT_EQ(toasts[0].text, "Failed to load pods: pods is forbidden");
    EXPECT_EQ(toasts[0].duration, std::chrono::seconds(10));
  }
  ui_.clock().advance(std::chrono::seconds(30));
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("pods is forbidden", "text")) << "the reason outlives the toast";
  EXPECT_EQ(log.messages("quorvil::pod_list_view"),
            (std::vector<std::string>{"Failed to load pods: pods is forbidden"}));

  // Other namespaces load, but the message stays.
  ASSERT_TRUE(ui_.click("b", "checkbox"));
  ui_.frames(2);
  service_->pod_senders.back().send(std::vector<PodData>{pod_row("web", "b")});
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("Failed to load pods", "text"));
  // The failure message does not hold back loading: ticking "b" started a second load, and its
  // answer left the message in place.
  EXPECT_EQ(service_->pod_loads, 2);

  ASSERT_TRUE(refresh_pods());
  ui_.frames(2);
  EXPECT_EQ(service_->pod_loads, 3);
  EXPECT_FALSE(ui_.shown("Failed to load pods", "text"));
  // The third load has not been answered, so the pane shows its spinner in place of the message.
  EXPECT_TRUE(ui_.shown("Loading", "spinner"));
}

TEST_F(SidePanel, FiveThousandPodsLayOutOnlyTheRowsInView) {
  start_with_namespaces({"big"});
  std::vector<PodData> many;
  // The numbers run from 10000 to 14999, all with five digits, so sorting by name is also sorting
  // by number.
  for (int i = 0; i < 5000; ++i) many.push_back(pod_row("pod-" + std::to_string(10000 + i), "big"));
  show_pods("big", many);
  // The count includes three checkboxes that are not pods: "All", "big" and the select-all box.
  // The upper limit is far below 5,000, so a list that drew every row would fail.
  const std::size_t drawn = ui_.labels("checkbox").size();
  EXPECT_GT(drawn, 5u);
  EXPECT_LT(drawn, 100u);
  ASSERT_TRUE(ui_.click("Select all pods", "checkbox"));
  ui_.frames(2);
  ASSERT_TRUE(pods_->pods_to_load.has_value());
  // Select-all has to tick all the pods in the list, not just the few rows that were drawn.
  EXPECT_EQ(pods_->pods_to_load->size(), 5000u);
}

// [SECTION] History field

TEST_F(SidePanel, TheHistoryFieldReadsTypedDurationsClampedToItsRange) {
  struct Case {
    const char* typed;
    std::int64_t seconds;
    const char* shown;
  };
  // For example, 1d 2h 30m is 86,400 + 7,200 + 1,800 = 95,400 seconds. Anything over 31 days,
  // 2,678,400 seconds, is cut to that, and "0m" is raised to one minute. 49711 days is
  // 4,295,030,400 seconds, just over what 32 bits hold: a product that wrapped would come out as
  // 63,104 and slip under the limit.
  const Case cases[] = {
      {"1d 2h 30m", 95'400, "1d 2h 30m"}, {"3d 4h 5m", 273'900, "3d 4h 5m"},
      {"90m", 5'400, "1h 30m"},           {"45d", 2'678'400, "31d"},
      {"49711d", 2'678'400, "31d"},       {"0m", 60, "1m"},
  };
  start_with_namespaces({"default"});
  EXPECT_TRUE(ui_.shown("30m", "drag_value_text"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // A click without a drag turns the field into a text edit, which opens with its text selected,
    // so typing replaces the old value.
    ASSERT_TRUE(ui_.click(kSinceHoverText, "drag_value"));
    ui_.frames(2);
    ASSERT_TRUE(ui_.shown(kSinceHoverText, "text_field"));
    ui_.type(c.typed);
    ui_.press(GLFW_KEY_ENTER);
    ui_.frames(2);
    EXPECT_EQ(pods_->since_seconds, c.seconds);
    EXPECT_TRUE(ui_.shown(c.shown, "drag_value_text"));
  }
}

TEST_F(SidePanel, TextThatIsNoDurationKeepsTheValueAndSaysWhy) {
  start_with_namespaces({"default"});
  // Not accepted are an empty text, a word, a number without a unit, a fraction, and units in the
  // wrong order.
  for (const char* typed : {"", "abc", "12", "1.5h", "2h 1d"}) {
    SCOPED_TRACE(typed);
    ASSERT_TRUE(ui_.click(kSinceHoverText, "drag_value"));
    ui_.frames(2);
    // Without this the empty case would type nothing and Enter would confirm the valid duration
    // already shown.
    ui_.press(GLFW_KEY_BACKSPACE);  // the shown text is selected: this empties the field
    ui_.type(typed);
    ui_.press(GLFW_KEY_ENTER);
    ui_.frames(2);
    EXPECT_EQ(pods_->since_seconds, kSinceStart);
  }
  const auto& toasts = ctx_->toasts.current();
  ASSERT_FALSE(toasts.empty());
  EXPECT_EQ(toasts.back().kind, ToastKind::Error);
  EXPECT_NE(toasts.back().text.find("1d 2h 30m"), std::string::npos) << toasts.back().text;

  // Escape leaves the edit without a change.
  ASSERT_TRUE(ui_.click(kSinceHoverText, "drag_value"));
  ui_.frames(2);
  // "2h" is a valid duration, so the unchanged value below can come only from Escape.
  ui_.type("2h");
  ui_.press(GLFW_KEY_ESCAPE);
  ui_.frames(2);
  EXPECT_EQ(pods_->since_seconds, kSinceStart);
  EXPECT_TRUE(ui_.shown(kSinceHoverText, "drag_value"));
}

TEST_F(SidePanel, DraggingTheHistoryFieldStopsAtItsEnds) {
  start_with_namespaces({"default"});
  const WidgetRecord* field = ui_.find(kSinceHoverText, "drag_value");
  ASSERT_NE(field, nullptr);
  // The centre is copied because the record belongs to a frame that the drags will replace; the
  // second drag starts from the same point.
  const ImVec2 at = field->center();
  // The field starts at 30 minutes, and 300 pixels to the left ask for less than the minimum, so
  // it rests at 60 seconds.
  ui_.drag(at, {at.x - 300, at.y});
  EXPECT_EQ(pods_->since_seconds, 60);
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("1m", "drag_value_text"));
  EXPECT_FALSE(ui_.shown(kSinceHoverText, "text_field")) << "a drag opens no edit";
  // The value is set directly to ten minutes below the maximum, so that a drag of 300 pixels is
  // enough to run into the upper end.
  pods_->since_seconds = kSinceMax - 600;
  ui_.frames(2);
  ui_.drag(at, {at.x + 300, at.y});
  EXPECT_EQ(pods_->since_seconds, kSinceMax);
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("31d", "drag_value_text"));
}

// [SECTION] Load buttons

TEST_F(SidePanel, LoadButtonsOrderOneTabOfTheTickedPods) {
  start_with_namespaces({"default"});
  show_pods("default",
            {pod_row("api", "default"), pod_row("db", "default"), pod_row("web", "default")});
  EXPECT_FALSE(pods_->pods_to_load.has_value());
  // click() succeeds because the button is drawn; that it is disabled shows in the missing order.
  ASSERT_TRUE(ui_.click("Load logs", "button"));  // disabled: nothing ticked
  ui_.frames(2);
  EXPECT_TRUE(load_orders().empty());

  ASSERT_TRUE(ui_.click("api", "checkbox"));
  ASSERT_TRUE(ui_.click("web", "checkbox"));
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("Load logs", "button"));
  ui_.frames(3);
  // The first click unticked both pods, so nothing is left to order and the list of orders stays
  // at one.
  ASSERT_TRUE(ui_.click("Load logs", "button"));  // a second click finds nothing to load
  ui_.frames(3);
  const std::vector<LoadPodsData> orders = load_orders();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_EQ(orders[0].kube_context, "dev");
  // The history field was not touched, so the order carries its starting value of 30 minutes.
  EXPECT_EQ(orders[0].since_seconds, 1800);
  EXPECT_FALSE(orders[0].load_previous_logs);
  ASSERT_EQ(orders[0].pods.size(), 2u);
  EXPECT_EQ(orders[0].pods[0].name, "api");
  EXPECT_EQ(orders[0].pods[1].name, "web");
  EXPECT_FALSE(ticked("api"));
  EXPECT_FALSE(ticked("web"));

  ASSERT_TRUE(ui_.click("db", "checkbox"));
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("Load previous logs", "icon_button"));
  ui_.frames(3);
  ASSERT_EQ(load_orders().size(), 2u);
  EXPECT_TRUE(load_orders()[1].load_previous_logs);
  // The second order starts with "db"; the pods of the first order were unticked and do not come
  // back.
  EXPECT_EQ(load_orders()[1].pods[0].name, "db");
}

TEST_F(SidePanel, TheLoadButtonsSayWhyTheyWaitWhileNoPodIsTicked) {
  start_with_namespaces({"default"});
  show_pods("default", {pod_row("api", "default")});
  const char* why = "Tick one or more pods in the list first";
  struct Case {
    const char* label;
    const char* kind;
  };
  for (const Case& c : {Case{"Load logs", "button"}, Case{"Load previous logs", "icon_button"}}) {
    SCOPED_TRACE(c.label);
    const WidgetRecord* button = ui_.find(c.label, c.kind);
    ASSERT_NE(button, nullptr);
    // The pointer only rests on the button, without a press, because the reason is shown as a
    // tooltip.
    ui_.move_mouse(button->center());
    ui_.frames(2);
    EXPECT_TRUE(ui_.shown(why, "tooltip"));
  }
  // With a pod ticked the buttons work and the reason is gone.
  ASSERT_TRUE(ui_.click("api", "checkbox"));
  ui_.frames(2);
  ui_.move_mouse(ui_.find("Load logs", "button")->center());
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown(why, "tooltip"));
}

TEST_F(SidePanel, WithoutAChosenContextALoadOnlyClearsTheTicks) {
  start_with_namespaces({"default"});
  show_pods("default", {pod_row("api", "default")});
  ASSERT_TRUE(ui_.click("api", "checkbox"));
  ui_.frames(2);
  // The context is cleared directly, behind the panes' backs, so the pod stays ticked and the load
  // button still accepts a click.
  ctx_->selected_context.reset();
  ASSERT_TRUE(ui_.click("Load logs", "button"));
  ui_.frames(2);
  EXPECT_TRUE(load_orders().empty());
  // The click uses up the ticks even though no order goes out, so the user has to tick the pods
  // again after choosing a context.
  EXPECT_FALSE(pods_->pods_to_load.has_value());
  EXPECT_FALSE(ticked("api"));
}

}  // namespace side_panel_test
}  // namespace quorvil::ui
