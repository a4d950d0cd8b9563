// The Kubernetes service's listings: contexts (a synchronous kubeconfig read),
// namespaces (with the fallback for users who may not list them) and pods.
//
// Records go to the target "quorvil::kube_svc".
#pragma once

#include <boost/asio/awaitable.hpp>

#include <optional>
#include <string>
#include <vector>

#include "core/result.h"
#include "sources/kube/client.h"
#include "sources/kube/kube_env.h"
#include "sources/kube/proxy_config.h"
#include "sources/source_records.h"

namespace quorvil {

// The kubeconfig's context names in file order; on failure "Error: " and the
// reader's message.
Result<std::vector<std::string>> list_contexts(const KubeEnv& env);

// The records the service writes on the UI thread before it starts a listing.
void log_loading_namespaces(const std::string& context);
void log_loading_pods(const std::vector<NamespaceItem>& rows, const std::string& context);

// The "All" row, then one row per namespace in the reply's order. A refusal
// with code 403 falls back to the context's own namespace as the only row.
boost::asio::awaitable<Result<std::vector<NamespaceItem>>> list_namespaces_task(
    KubeClientSetup setup, std::string context, std::optional<ProxyConfig> proxy);

// The pods of every row's namespace, row by row in reply order; the first
// failing request fails the whole listing.
boost::asio::awaitable<Result<std::vector<PodData>>> list_pods_task(
    KubeClientSetup setup, std::vector<NamespaceItem> rows, std::string context,
    std::optional<ProxyConfig> proxy);

}  // namespace quorvil
