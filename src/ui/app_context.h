// The application context every pane receives, and its message bus: the toast
// list, the Kubernetes context and namespaces chosen in the side panel, the
// settings handle, the log source of the run, and publish/subscribe over which
// the panes tell each other what happened.
//
// Index: Messages, Subscription, AppContext.
//
// UI thread only. Every subscriber has its own unbounded queue; publish puts a
// deep copy of the message into each, and a subscriber takes at most one per
// frame. A subscriber that dropped its Subscription is removed at the next
// publish.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "model/config.h"
#include "platform/dialogs.h"
#include "sources/log_service.h"
#include "sources/source_records.h"
#include "ui/file_tasks.h"
#include "ui/repaint.h"
#include "view/toast_list.h"

namespace quorvil {

class FileOpener;

// [SECTION] Messages

// The order to open the logs of pods.
struct LoadPodsData {
  std::vector<PodData> pods;
  std::int64_t since_seconds = 0;
  std::string kube_context;
  bool load_previous_logs = false;

  bool operator==(const LoadPodsData&) const = default;
};

namespace msg {
struct KubeContextSelected {
  std::string context;
  bool operator==(const KubeContextSelected&) const = default;
};
struct NamespacesSelected {
  bool operator==(const NamespacesSelected&) const = default;
};
struct LoadSelectedPods {
  LoadPodsData data;
  bool operator==(const LoadSelectedPods&) const = default;
};
struct Quit {
  bool operator==(const Quit&) const = default;
};
struct Open {
  bool operator==(const Open&) const = default;
};
struct OpenFile {
  std::string path;
  bool operator==(const OpenFile&) const = default;
};
}  // namespace msg

using AppMessage = std::variant<msg::KubeContextSelected, msg::NamespacesSelected,
                                msg::LoadSelectedPods, msg::Quit, msg::Open, msg::OpenFile>;

// The message as the bus's failure record writes it: the variant name, and its
// payload in parentheses (`OpenFile("a.log")`, `LoadSelectedPods(LoadPodsData
// { pods: [...], since_seconds: 1800, kube_context: "dev", load_previous_logs: false })`).
std::string message_text(const AppMessage& message);

// [SECTION] Subscription

namespace detail {
struct BusQueue {
  std::deque<AppMessage> messages;
  bool closed = false;  // unsubscribed: nothing arrives any more
  bool looked = false;  // the subscriber asked for a message since the last frame's check
};
}  // namespace detail

// A subscriber's receiving end and its id. Dropping it leaves the bus at the
// next publish.
class Subscription {
 public:
  // No subscription: receives nothing.
  Subscription() = default;
  Subscription(Subscription&&) noexcept = default;
  Subscription& operator=(Subscription&&) noexcept = default;
  Subscription(const Subscription&) = delete;
  Subscription& operator=(const Subscription&) = delete;

  std::uint64_t id() const { return id_; }
  std::size_t queued() const { return queue_ ? queue_->messages.size() : 0; }

 private:
  friend class AppContext;
  Subscription(std::uint64_t id, std::shared_ptr<detail::BusQueue> queue)
      : id_(id), queue_(std::move(queue)) {}

  std::uint64_t id_ = 0;
  std::shared_ptr<detail::BusQueue> queue_;
};

// [SECTION] AppContext

class AppContext {
 public:
  AppContext(std::shared_ptr<AppConfig> settings, std::unique_ptr<LogService> service,
             UiClock clock = steady_ui_clock(),
             std::shared_ptr<ui::RepaintSignal> repaint = std::make_shared<ui::RepaintSignal>());
  AppContext(const AppContext&) = delete;
  AppContext& operator=(const AppContext&) = delete;

  // A new subscriber; the first of a run has id 1.
  Subscription subscribe();
  // The oldest message of the subscription, without waiting; none when its
  // queue is empty or it was unsubscribed.
  std::optional<AppMessage> try_recv(Subscription& subscription);
  // Removes the subscriber; an unknown id changes nothing.
  void unsubscribe(std::uint64_t id);
  // A copy of `message` to every subscriber; subscribers whose Subscription is
  // gone are removed afterwards.
  void publish(AppMessage message);

  // Draws an id from the counter that subscriptions use (log views take one).
  std::uint64_t next_id() { return ++next_id_; }
  // True when a subscriber that asked for a message since the last call still
  // has one to take: the window then draws another frame, as each subscriber
  // takes one per frame. A subscriber that is not drawn (a hidden side pane, a
  // tab in the background) keeps its messages until it is drawn again, without
  // keeping an idle window drawing. Call it once per frame, after drawing.
  bool has_queued_messages();
  std::size_t subscriber_count() const { return subscribers_.size(); }

  void set_selected_context(std::string context) { selected_context = std::move(context); }
  // The proxy setting; copy it into every log-source call that needs it.
  const std::optional<ProxyConfig>& proxy_config() const { return settings->proxy_config; }
  // An on_update callback for a log source: asks the window for a new frame;
  // safe from any thread and after the window has gone.
  OnUpdate repaint_callback() const;

  ToastList toasts;
  std::optional<std::string> selected_context;
  std::optional<std::vector<NamespaceItem>> selected_namespaces;
  std::shared_ptr<AppConfig> settings;  // the settings handle, UI thread only
  std::unique_ptr<LogService> service;
  // Opens log files as tabs; the application's, which outlives the bus's users.
  // May be null (tests without files).
  FileOpener* file_opener = nullptr;
  // The native open and save dialogs (tests give a fake); may be null.
  std::shared_ptr<FileDialogs> dialogs;
  // The dialogs and saves under way; drawn and polled once per frame.
  ui::FileTasks files;

 private:
  std::map<std::uint64_t, std::weak_ptr<detail::BusQueue>> subscribers_;
  std::uint64_t next_id_ = 0;
  std::shared_ptr<ui::RepaintSignal> repaint_;
};

}  // namespace quorvil
