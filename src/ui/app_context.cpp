// Index: message_text, AppContext.
#include "ui/app_context.h"

#include <fmt/format.h>

#include <ctime>

#include "core/ascii_text.h"
#include "core/logging.h"

namespace quorvil {
namespace {

// The logger keeps the name it had before the bus got a file of its own: log filters
// (QUORVIL_LOG) and records written for it stay valid.
constexpr const char* kLog = "quorvil::app_view";

// [SECTION] message_text

std::string quoted(const std::string& s) {
  std::string out = "\"";
  append_escaped(out, s);
  return out + "\"";
}

const char* state_name(PodState s) {
  switch (s) {
    case PodState::Unknown:
      return "Unknown";
    case PodState::Pending:
      return "Pending";
    case PodState::Running:
      return "Running";
    case PodState::Failed:
      return "Failed";
    case PodState::Succeeded:
      return "Succeeded";
  }
  // Reached only by a value outside the enumerators; the switch has no default, so compilers can
  // warn about a missing case.
  return "Unknown";
}

// Writes a pod on one line for log texts. The time is "None" or, for example,
// "Some(2024-01-02T03:04:05Z)", in UTC and cut to whole seconds.
std::string pod_text(const PodData& p) {
  std::string created = "None";
  if (p.created_at) {
    const std::time_t t = std::chrono::system_clock::to_time_t(*p.created_at);
    std::tm utc{};
    gmtime_r(&t, &utc);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &utc);
    created = std::string("Some(") + buf + ")";
  }
  std::string containers;
  // The separator depends on the text gathered so far, so the first container gets none.
  for (const auto& c : p.containers) containers += (containers.empty() ? "" : ", ") + quoted(c);
  return fmt::format(
      "PodData {{ created_at: {}, name: {}, namespace: {}, selected: {}, containers: [{}], state: "
      "{} }}",
      created, quoted(p.name), quoted(p.namespace_name), p.selected, containers,
      state_name(p.state));
}

// One overload for each kind of message. std::visit needs them all, so a new alternative of
// AppMessage does not compile until it has a text here.
struct TextOf {
  std::string operator()(const msg::KubeContextSelected& m) const {
    return "KubeContextSelected(" + quoted(m.context) + ")";
  }
  std::string operator()(const msg::NamespacesSelected&) const { return "NamespacesSelected"; }
  std::string operator()(const msg::LoadSelectedPods& m) const {
    std::string pods;
    for (const auto& p : m.data.pods) pods += (pods.empty() ? "" : ", ") + pod_text(p);
    return fmt::format(
        "LoadSelectedPods(LoadPodsData {{ pods: [{}], since_seconds: {}, kube_context: {}, "
        "load_previous_logs: {} }})",
        pods, m.data.since_seconds, quoted(m.data.kube_context), m.data.load_previous_logs);
  }
  std::string operator()(const msg::Quit&) const { return "Quit"; }
  std::string operator()(const msg::Open&) const { return "Open"; }
  std::string operator()(const msg::OpenFile& m) const {
    return "OpenFile(" + quoted(m.path) + ")";
  }
};

}  // namespace

std::string message_text(const AppMessage& message) {
  return std::visit(TextOf{}, message);
}

// [SECTION] AppContext

AppContext::AppContext(std::shared_ptr<AppConfig> settings_handle,
                       std::unique_ptr<LogService> log_service, UiClock clock,
                       std::shared_ptr<ui::RepaintSignal> repaint)
    : toasts(std::move(clock)),
      settings(std::move(settings_handle)),
      service(std::move(log_service)),
      files(repaint),
      repaint_(std::move(repaint)) {}

// The Subscription gets the owning pointer while the map keeps a weak one, so a queue lives no
// longer than its subscriber holds it.
Subscription AppContext::subscribe() {
  const std::uint64_t id = next_id();
  auto queue = std::make_shared<detail::BusQueue>();
  subscribers_[id] = queue;
  return Subscription(id, std::move(queue));
}

std::optional<AppMessage> AppContext::try_recv(Subscription& subscription) {
  detail::BusQueue* q = subscription.queue_.get();
  if (q == nullptr || q->closed) return std::nullopt;
  // Set even when the queue is empty: it records that the subscriber polled, which
  // has_queued_messages relies on.
  q->looked = true;
  if (q->messages.empty()) return std::nullopt;
  AppMessage m = std::move(q->messages.front());
  q->messages.pop_front();
  return m;
}

// An id that is not registered is ignored. The queue may outlive its map entry, so it is closed
// and emptied for a Subscription that still holds it.
void AppContext::unsubscribe(std::uint64_t id) {
  auto it = subscribers_.find(id);
  if (it == subscribers_.end()) return;
  if (auto q = it->second.lock()) {
    q->closed = true;
    q->messages.clear();
  }
  subscribers_.erase(it);
}

void AppContext::publish(AppMessage message) {
  // Dead ids are gathered first and erased after the loop, since erasing the current entry would
  // invalidate the loop's iterator.
  std::vector<std::uint64_t> failed;
  for (auto& [id, weak] : subscribers_) {
    if (auto q = weak.lock()) {
      // Copied, not moved: the next subscribers and the log text still need the message.
      q->messages.push_back(message);
      continue;
    }
    QLOG_DEBUG(kLog, "Failed to publish msg '{}': {}", message_text(message),
               "sending on a closed channel");
    failed.push_back(id);
  }
  if (failed.empty()) return;
  for (const std::uint64_t id : failed) subscribers_.erase(id);
  QLOG_INFO(kLog, "Removed inactive subscribers: {}", failed.size());
}

// Tells whether a subscriber that polled since the last call still has messages waiting. With two
// queued, one try_recv leaves one and this returns true; a second call without another try_recv
// returns false. A queue nobody polls therefore cannot keep the answer true.
bool AppContext::has_queued_messages() {
  bool waiting = false;
  for (const auto& [id, weak] : subscribers_) {
    auto q = weak.lock();
    if (!q) continue;
    waiting = waiting || (q->looked && !q->messages.empty());
    // The loop does not end at the first hit, because the flag of every live queue must be reset
    // for the next round.
    q->looked = false;
  }
  return waiting;
}

OnUpdate AppContext::repaint_callback() const {
  // The callback holds its own shared pointer to the signal, so it can be called after the
  // AppContext is gone.
  return [signal = repaint_] { signal->request(); };
}

}  // namespace quorvil
