/*
 * Answers the service's listing requests. Contexts come straight from the kubeconfig, while
 * namespaces and pods each make a client, await the API server's reply and turn its "items" into
 * rows. The tasks hold no state between calls, so each listing makes its client anew from the
 * setup.
 */
#include "sources/kube/kube_svc_listing.h"
#include "sources/kube/kube_svc_records.h"

#include "core/logging.h"
#include "sources/kube/kubeconfig.h"

namespace quorvil {
namespace {

constexpr const char* kTarget = "quorvil::kube_svc";

// A reply without an items array counts as an empty list. The result refers into `list` or to the
// static array, so `list` must outlive its use.
const nlohmann::json& items_of(const nlohmann::json& list) {
  static const nlohmann::json empty = nlohmann::json::array();
  if (!list.is_object()) return empty;
  const auto it = list.find("items");
  return it != list.end() && it->is_array() ? *it : empty;
}

// The context's own namespace when the kubeconfig (read again) names one.
std::optional<std::string> fallback_namespace(const KubeEnv& env, const std::string& context) {
  auto config = read_kubeconfig(env);
  if (!config) return std::nullopt;
  const NamedContext* ctx = config->find_context(context);
  if (ctx == nullptr || !ctx->context || !ctx->context->namespace_name ||
      ctx->context->namespace_name->empty()) {
    return std::nullopt;
  }
  return ctx->context->namespace_name;
}

}  // namespace

Result<std::vector<std::string>> list_contexts(const KubeEnv& env) {
  auto config = read_kubeconfig(env);
  if (!config) return Error("Error: " + config.error().message());
  std::vector<std::string> names;
  for (const auto& c : config->contexts) names.push_back(c.name);
  return names;
}

void log_loading_namespaces(const std::string& context) {
  QLOG_INFO(kTarget, "Loading namespaces in context '{}'", context);
}

// Rows "a" and "b" are written as 'a, b'.
void log_loading_pods(const std::vector<NamespaceItem>& rows, const std::string& context) {
  std::string joined;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (i > 0) joined += ", ";
    joined += rows[i].name;
  }
  QLOG_INFO(kTarget, "Loading pods for namespaces '{}' in context '{}'", joined, context);
}

// The parameters are taken by value because the coroutine runs on after the caller's own variables
// may be gone; references would dangle.
boost::asio::awaitable<Result<std::vector<NamespaceItem>>> list_namespaces_task(
    KubeClientSetup setup, std::string context, std::optional<ProxyConfig> proxy) {
  auto client = make_kube_client(setup, setup.listing_timeout, context, proxy);
  if (!client) co_return client.error();
  auto reply = co_await client->list_namespaces();
  if (reply) {
    // This row comes first even when the reply holds no namespaces.
    std::vector<NamespaceItem> rows = {NamespaceItem::all()};
    for (const auto& ns : items_of(*reply)) rows.push_back(NamespaceItem::of(name_of_object(ns)));
    co_return rows;
  }
  QLOG_INFO(kTarget, "Loading namespaces failed: {}", reply.error().message());
  // Other failures are passed on as they are. So is a 403 when the kubeconfig names no namespace
  // for the context.
  if (reply.error().status() == 403) {
    // A user who may not list namespaces can still reach the pods of the
    // context's own namespace.
    if (auto own = fallback_namespace(setup.env, context))
      co_return std::vector<NamespaceItem>{NamespaceItem::of(*own)};
  }
  co_return reply.error();
}

// Asks for one row at a time, which keeps the pods in row order. No rows give an empty list, and a
// row given twice gives its pods twice.
boost::asio::awaitable<Result<std::vector<PodData>>> list_pods_task(
    KubeClientSetup setup, std::vector<NamespaceItem> rows, std::string context,
    std::optional<ProxyConfig> proxy) {
  auto client = make_kube_client(setup, setup.listing_timeout, context, proxy);
  if (!client) co_return client.error();
  std::vector<PodData> pods;
  for (const auto& row : rows) {
    auto reply = co_await client->list_pods(row.name);
    if (!reply) co_return reply.error();
    for (const auto& pod : items_of(*reply)) pods.push_back(pod_data_from_object(pod));
  }
  co_return pods;
}

}  // namespace quorvil
