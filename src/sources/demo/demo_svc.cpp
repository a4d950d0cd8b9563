/*
 * Serves the log-source interface from built-in data: listings run as tasks on the service's own
 * runtime, and a log stream is a processor fed by one detached task per container. The processor
 * starts first, because its line sender, stop receiver and stopped flag are what the producers
 * need. demo_stream_pods_task hands these out, and container_link wraps sender and flag into the
 * callbacks that run_demo_container calls. Producers of one stream share the stopped flag, so
 * raising it in one reaches the others at their next check.
 */
#include "sources/demo/demo_svc.h"

#include <utility>

#include "sources/demo/demo_svc_container.h"
#include "sources/demo/demo_svc_data.h"

namespace quorvil {
namespace {

// The link of one demo container to its tab: lines go to the processor with the
// container's shared Pod/Container fields, waiting while the channel is full.
DemoContainerLink container_link(ProcessorSender line_tx, StoppedFlag stopped,
                                 const std::string& pod, const std::string& container) {
  auto fields = CustomFields::from_members(
      {{"Container", FieldValue::string(container)}, {"Pod", FieldValue::string(pod)}});
  DemoContainerLink link;
  // The coroutine reads `tx` and `fields` from the closure, not from its own frame, so the link
  // must outlive every send. run_demo_container keeps it in its frame and awaits one send at a
  // time.
  link.send = [tx = std::move(line_tx), fields = std::move(fields)](
                  std::string text) mutable -> boost::asio::awaitable<Result<void>> {
    IncomingLine line;
    line.text = std::move(text);
    // Copied, not moved: the next line needs the same fields.
    line.extra = fields;
    ProcessorMessage message = ProcessorMessage::NewLine{std::move(line)};
    co_return co_await tx.async_send(std::move(message));
  };
  // The acquire load pairs with the release store below, as producers may run on different
  // threads.
  link.stopped = [stopped] { return stopped->load(std::memory_order_acquire); };
  link.set_stopped = [stopped] { stopped->store(true, std::memory_order_release); };
  return link;
}

}  // namespace

Result<std::unique_ptr<DemoService>> DemoService::create(RuntimeOptions options) {
  auto runtime = Runtime::create(options);
  if (!runtime.ok()) return runtime.error();
  log_demo_mode_activated();
  // The constructor is private, so std::make_unique could not call it.
  return std::unique_ptr<DemoService>(new DemoService(std::move(*runtime)));
}

DemoService::DemoService(std::unique_ptr<Runtime> runtime) : runtime_(std::move(runtime)) {}

DemoService::~DemoService() = default;

Result<std::vector<std::string>> DemoService::list_contexts() {
  return demo_contexts();
}

Promise<Result<std::vector<NamespaceItem>>> DemoService::load_namespaces(
    const std::string&, const std::optional<ProxyConfig>&) {
  return runtime_->spawn(demo_namespaces_task());
}

Promise<Result<std::vector<PodData>>> DemoService::load_pods(
    const std::vector<NamespaceItem>& namespaces, const std::string&,
    const std::optional<ProxyConfig>&) {
  return runtime_->spawn(demo_pods_task(namespaces));
}

Result<LogStream> DemoService::start_log_stream(const std::string&,
                                                const std::vector<PodData>& pods,
                                                std::int64_t since_seconds,
                                                std::vector<SavedSearch> default_searches, bool,
                                                OnUpdate on_update,
                                                const std::optional<ProxyConfig>&) {
  log_starting_demo_stream(pods.size(), since_seconds);
  auto start = start_processor(*runtime_, default_searches, std::move(on_update), true);
  // Only the sender and the receiver are moved out of `start`; the stream stays whole, since its
  // flag is read here and it is returned below.
  runtime_->spawn_detached(
      demo_stream_pods_task(*runtime_, pods, std::move(start.line_tx), std::move(start.stop_rx),
                            start.stream.stopped(), since_seconds),
      "demo pods");
  return std::move(start.stream);
}

bool DemoService::post_blocking(std::function<void()> work) {
  return runtime_->post_blocking(std::move(work));
}

boost::asio::awaitable<void> demo_stream_pods_task(Runtime& runtime, std::vector<PodData> pods,
                                                   ProcessorSender line_tx,
                                                   WatchReceiver<bool> stop, StoppedFlag stopped,
                                                   std::int64_t since_seconds) {
  for (const auto& pod : pods) {
    for (const auto& container : pod.containers) {
      // Each container gets its own copy of the sender. The original goes when this coroutine
      // ends, leaving the producers' copies.
      auto link = container_link(line_tx, stopped, pod.name, container);
      runtime.spawn_detached(
          run_demo_container(pod.name, container, since_seconds, std::move(link), stop),
          "demo container");
    }
  }
  co_return;
}

}  // namespace quorvil
