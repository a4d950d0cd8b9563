/*
 * Exercises AppContext as a message hub between parts of the UI, together with the settings and
 * repaint hooks it carries. Publishing puts a message into the queue of each live subscription,
 * and a subscriber then takes one message per try_recv. has_queued_messages ties the two together:
 * it tells whether another frame is wanted, judged by the subscribers that have been polling.
 * Tests that need a context build a fresh one, so ids, queues and subscriber counts start over.
 * LogCapture is created just before the publish whose log lines are to be counted.
 */
#include "ui/app_context.h"

#include <gtest/gtest.h>

#include "support/fake_log_service.h"
#include "support/log_capture.h"

namespace quorvil {
namespace app_context_test {

using testing::FakeLogService;
using testing::LogCapture;

std::unique_ptr<AppContext> make_context() {
  // Debug level is let through so that an empty LogCapture means nothing was logged, rather than
  // that the filter dropped it.
  logging::set_filter(*logging::LevelFilter::parse("debug"));
  return std::make_unique<AppContext>(std::make_shared<AppConfig>(default_app_config()),
                                      std::make_unique<FakeLogService>());
}

// Only the name varies; created_at stays unset, so a test that compares the full text has to fill
// it in.
PodData pod(std::string name) {
  PodData p;
  p.name = std::move(name);
  p.namespace_name = "default";
  p.containers = {"app"};
  p.state = PodState::Running;
  return p;
}

TEST(AppContext, IdsCountFromOneAndLogViewsShareTheCounter) {
  auto ctx = make_context();
  std::vector<Subscription> startup;
  // Ids 1 to 4 go to these subscriptions, 5 is then drawn without subscribing, and the next
  // subscription gets 6, which shows that both calls advance one counter.
  for (int i = 0; i < 4; ++i) startup.push_back(ctx->subscribe());
  for (std::uint64_t i = 0; i < 4; ++i) EXPECT_EQ(startup[i].id(), i + 1);
  // A log view draws its own id, then subscribes.
  EXPECT_EQ(ctx->next_id(), 5u);
  EXPECT_EQ(ctx->subscribe().id(), 6u);
}

TEST(AppContext, EachSubscriberTakesOneMessagePerFrameInPublishingOrder) {
  auto ctx = make_context();
  Subscription a = ctx->subscribe();
  Subscription b = ctx->subscribe();
  ctx->publish(msg::KubeContextSelected{"dev"});
  ctx->publish(msg::NamespacesSelected{});
  ctx->publish(msg::Quit{});
  const AppMessage expected[] = {msg::KubeContextSelected{"dev"}, msg::NamespacesSelected{},
                                 msg::Quit{}};
  for (const AppMessage& e : expected) {
    // One poll per frame and subscriber; frames go on while a message waits.
    EXPECT_EQ(ctx->try_recv(a), e);
    EXPECT_EQ(ctx->try_recv(b), e);
    // Asked after both subscribers have polled: 2 messages are left in each queue after the first
    // round, 1 after the second and none after the third, so only the last round expects false.
    EXPECT_EQ(ctx->has_queued_messages(), !(e == expected[2]));
  }
  EXPECT_FALSE(ctx->try_recv(a).has_value());
  EXPECT_FALSE(ctx->has_queued_messages());
}

TEST(AppContext, ASubscriberThatIsNotDrawnAsksForNoFrames) {
  auto ctx = make_context();
  Subscription drawn = ctx->subscribe();
  Subscription hidden = ctx->subscribe();
  ctx->publish(msg::Open{});
  ctx->publish(msg::Quit{});
  // Frames while the drawn subscriber takes its messages, none after.
  EXPECT_EQ(ctx->try_recv(drawn), AppMessage(msg::Open{}));
  EXPECT_TRUE(ctx->has_queued_messages());
  EXPECT_EQ(ctx->try_recv(drawn), AppMessage(msg::Quit{}));
  // The hidden subscription still holds two messages here but has not polled, so they must not
  // keep frames coming. Asking a second time must give the same answer.
  EXPECT_FALSE(ctx->has_queued_messages());
  EXPECT_FALSE(ctx->has_queued_messages());
  // The hidden one keeps its messages, and asks for frames again once it is drawn.
  EXPECT_EQ(hidden.queued(), 2u);
  EXPECT_EQ(ctx->try_recv(hidden), AppMessage(msg::Open{}));
  EXPECT_TRUE(ctx->has_queued_messages());
  EXPECT_EQ(ctx->try_recv(hidden), AppMessage(msg::Quit{}));
  EXPECT_FALSE(ctx->has_queued_messages());
}

// Having nobody to deliver to is a normal case, not a failed send.
TEST(AppContext, PublishingWithoutSubscribersLogsNothing) {
  auto ctx = make_context();
  LogCapture log;
  ctx->publish(msg::Open{});
  EXPECT_TRUE(log.messages("quorvil::app_view").empty());
}

TEST(AppContext, DroppedSubscriptionsLeaveAtTheNextPublish) {
  struct Case {
    int dropped;
    std::string removed_line;
  };
  const Case cases[] = {{1, "Removed inactive subscribers: 1"},
                        {2, "Removed inactive subscribers: 2"}};
  for (const Case& c : cases) {
    auto ctx = make_context();
    Subscription kept = ctx->subscribe();
    // The temporary Subscription is destroyed at the end of the statement, which closes its
    // channel, yet the context goes on counting it until a publish fails to reach it.
    for (int i = 0; i < c.dropped; ++i)
      (void)ctx->subscribe();  // dropped at once, never unsubscribed
    EXPECT_EQ(ctx->subscriber_count(), static_cast<std::size_t>(1 + c.dropped));
    LogCapture log;
    ctx->publish(msg::OpenFile{"a.log"});
    const auto lines = log.messages("quorvil::app_view");
    // One failure line per dropped subscription plus one summary, so 2 dropped give 3 lines with
    // the summary last. This is an ASSERT because the indexing and back() below rely on that size.
    ASSERT_EQ(lines.size(), static_cast<std::size_t>(c.dropped + 1)) << c.dropped;
    for (int i = 0; i < c.dropped; ++i) {
      EXPECT_EQ(lines[i],
                "Failed to publish msg 'OpenFile(\"a.log\")': sending on a closed channel");
    }
    EXPECT_EQ(lines.back(), c.removed_line);
    EXPECT_EQ(ctx->try_recv(kept), AppMessage(msg::OpenFile{"a.log"}));
    EXPECT_EQ(ctx->subscriber_count(), 1u);
    // Once removed, nothing more is said about them.
    ctx->publish(msg::Quit{});
    // The capture still holds the lines of the first publish, so an unchanged size means the
    // second one added nothing.
    EXPECT_EQ(log.messages("quorvil::app_view").size(), lines.size());
  }
}

TEST(AppContext, UnsubscribeIsQuietForUnknownIdsAndEndsDelivery) {
  auto ctx = make_context();
  Subscription s = ctx->subscribe();
  Subscription other = ctx->subscribe();
  ctx->publish(msg::Open{});
  ctx->unsubscribe(s.id());
  // Repeating an id, or passing one that was never handed out, must leave the remaining subscriber
  // in place.
  ctx->unsubscribe(s.id());
  ctx->unsubscribe(99);
  EXPECT_EQ(ctx->subscriber_count(), 1u);
  // Unsubscribed: none from now on, also for what was queued.
  EXPECT_FALSE(ctx->try_recv(s).has_value());
  ctx->publish(msg::Quit{});
  EXPECT_FALSE(ctx->try_recv(s).has_value());
  EXPECT_EQ(ctx->try_recv(other), AppMessage(msg::Open{}));
  EXPECT_EQ(ctx->try_recv(other), AppMessage(msg::Quit{}));
}

TEST(AppContext, EverySubscriberGetsItsOwnCopyOfThePods) {
  auto ctx = make_context();
  Subscription a = ctx->subscribe();
  Subscription b = ctx->subscribe();
  ctx->publish(
      msg::LoadSelectedPods{LoadPodsData{{pod("web-1"), pod("db-0")}, 1800, "dev", false}});
  auto first = ctx->try_recv(a);
  auto second = ctx->try_recv(b);
  ASSERT_TRUE(first && second);
  // Renaming the pod in one received message would show up in the other if the two shared their
  // pod list.
  std::get<msg::LoadSelectedPods>(*first).data.pods[0].name = "changed";
  EXPECT_EQ(std::get<msg::LoadSelectedPods>(*second).data.pods[0].name, "web-1");
}

TEST(AppContext, MessageTexts) {
  PodData p = pod("web-1");
  // 1709647629 is midnight UTC on 5 March 2024 (1709596800) plus 50829 seconds, which is 14:07:09
  // as in the expected text.
  p.created_at = std::chrono::system_clock::time_point(std::chrono::seconds(1709647629));
  const std::pair<AppMessage, std::string> cases[] = {
      {msg::KubeContextSelected{"dev \"eu\""}, "KubeContextSelected(\"dev \\\"eu\\\"\")"},
      {msg::NamespacesSelected{}, "NamespacesSelected"},
      {msg::Quit{}, "Quit"},
      {msg::Open{}, "Open"},
      {msg::OpenFile{"C:\\logs\\a.log"}, "OpenFile(\"C:\\\\logs\\\\a.log\")"},
      {msg::LoadSelectedPods{LoadPodsData{{p}, 1800, "dev", true}},
       "LoadSelectedPods(LoadPodsData { pods: [PodData { created_at: Some(2024-03-05T14:07:09Z), "
       "name: "
       "\"web-1\", namespace: \"default\", selected: false, containers: [\"app\"], state: Running "
       "}], "
       "since_seconds: 1800, kube_context: \"dev\", load_previous_logs: true })"},
  };
  for (const auto& [message, text] : cases) EXPECT_EQ(message_text(message), text);
}

TEST(AppContext, SelectedContextAndProxyView) {
  auto ctx = make_context();
  // Set before the context changes, so that the check below can tell whether set_selected_context
  // touched it.
  ctx->selected_namespaces = std::vector<NamespaceItem>{NamespaceItem::all()};
  ctx->set_selected_context("a");
  ctx->set_selected_context("b");
  EXPECT_EQ(ctx->selected_context, "b");
  EXPECT_TRUE(ctx->selected_namespaces.has_value());  // the caller clears them
  EXPECT_FALSE(ctx->proxy_config().has_value());
  // Written straight into the settings after construction: proxy_config() has to read the current
  // value, not one kept from when the context was built.
  ctx->settings->proxy_config = ProxyConfig{true, "http://proxy:3128"};
  EXPECT_EQ(ctx->proxy_config()->proxy_url, "http://proxy:3128");
}

TEST(AppContext, RepaintCallbackRaisesTheSignalAndWakesOnceUntilTaken) {
  auto signal = std::make_shared<ui::RepaintSignal>();
  int wakes = 0;
  signal->attach([&] { ++wakes; });
  AppContext ctx(std::make_shared<AppConfig>(default_app_config()),
                 std::make_unique<FakeLogService>(), steady_ui_clock(), signal);
  OnUpdate on_update = ctx.repaint_callback();
  on_update();
  // The flag is already up from the first call, so this one must not wake the window again.
  on_update();
  EXPECT_EQ(wakes, 1);
  // take() returns the flag and lowers it. Without this step the call after detach() would find
  // the flag still up, and an unchanged wake count would prove nothing about detaching.
  EXPECT_TRUE(signal->take());
  EXPECT_FALSE(signal->take());
  signal->detach();
  on_update();  // after the window went: the flag only
  EXPECT_EQ(wakes, 1);
  EXPECT_TRUE(signal->pending());
}

}  // namespace app_context_test
}  // namespace quorvil
