/*
 * Joins the Kubernetes operations to one runtime and one HTTP engine. Loading namespaces or pods
 * turns the shared setup and the caller's arguments into a task whose result arrives through a
 * promise. A log stream is handed back at once, while a detached task fills it through the channel
 * ends it was given. Listing contexts is the exception: it reads on the caller's thread.
 */
#include "sources/kube/kube_svc.h"

#include <utility>

#include "core/logging.h"
#include "sources/kube/kube_svc_listing.h"

namespace quorvil {
namespace {

constexpr const char* kTarget = "quorvil::kube_svc";

}  // namespace

Result<std::unique_ptr<KubeService>> KubeService::create(KubeServiceOptions options) {
  auto runtime = Runtime::create(options.runtime);
  if (!runtime) return runtime.error();
  try {
    // Plain new, because the constructor is private and out of make_unique's reach.
    return std::unique_ptr<KubeService>(new KubeService(std::move(*runtime), std::move(options)));
  } catch (const std::exception& e) {
    // The engine's driver thread could not be started.
    return Error("Could not create the HTTP engine", Error(e.what()));
  }
}

KubeService::KubeService(std::unique_ptr<Runtime> runtime, KubeServiceOptions options)
    : engine_(std::make_unique<HttpEngine>()),
      runtime_(std::move(runtime)),
      stream_timings_(options.stream_timings),
      stream_stats_(std::move(options.stream_stats)) {
  setup_.engine = engine_->handle();
  setup_.env = options.env ? std::move(*options.env) : KubeEnv::from_process();
  // Assigned only when given, so that a null pointer does not replace what the setup starts with.
  if (options.exec_credentials) setup_.exec_credentials = std::move(options.exec_credentials);
  setup_.listing_timeout = options.listing_timeout;
}

KubeService::~KubeService() {
  // Every task ends first; the engine may then complete what is left into a
  // runtime that is stopped but still there.
  runtime_->shutdown();
  // Reset by hand: left to themselves, members are destroyed in reverse order of declaration,
  // which would free the runtime before the engine.
  engine_.reset();
  runtime_.reset();
}

bool KubeService::post_blocking(std::function<void()> work) {
  return runtime_->post_blocking(std::move(work));
}

Result<std::vector<std::string>> KubeService::list_contexts() {
  // The qualifier is needed, since the bare name would find this member function.
  return quorvil::list_contexts(setup_.env);
}

Promise<Result<std::vector<NamespaceItem>>> KubeService::load_namespaces(
    const std::string& context, const std::optional<ProxyConfig>& proxy) {
  log_loading_namespaces(context);
  // The task's parameters are copies made here, before the call returns.
  return spawn_with_promise(list_namespaces_task(setup_, context, proxy));
}

Promise<Result<std::vector<PodData>>> KubeService::load_pods(
    const std::vector<NamespaceItem>& namespaces, const std::string& context,
    const std::optional<ProxyConfig>& proxy) {
  log_loading_pods(namespaces, context);
  return spawn_with_promise(list_pods_task(setup_, namespaces, context, proxy));
}

// Success means only that the tab's processor has started. The client is made later, inside the
// task, so a kubeconfig that cannot be used does not show in this result.
Result<LogStream> KubeService::start_log_stream(const std::string& context,
                                                const std::vector<PodData>& pods,
                                                std::int64_t since_seconds,
                                                std::vector<SavedSearch> default_searches,
                                                bool load_previous_logs, OnUpdate on_update,
                                                const std::optional<ProxyConfig>& proxy) {
  QLOG_INFO(kTarget, "Starting log stream");
  auto started = start_processor(*runtime_, default_searches, std::move(on_update), true);
  // stopped() has to be read before the stream is moved out in the return below.
  TabFeed feed{std::move(started.stop_rx), std::move(started.line_tx), started.stream.stopped()};
  ContainerStreamOptions options{since_seconds, load_previous_logs, stream_timings_, stream_stats_};
  // The task keeps a reference to the runtime, which holds because the destructor shuts the
  // runtime down before freeing it.
  runtime_->spawn_detached(stream_pods_task(*runtime_, setup_, context, pods, proxy,
                                            std::move(feed), std::move(options)),
                           "pods stream");
  return std::move(started.stream);
}

}  // namespace quorvil
