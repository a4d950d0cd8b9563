// Which proxy a Kubernetes client uses, and which addresses it accepts.
//
// Index: check_proxy_uri, select_proxy.
#pragma once

#include <optional>
#include <string>

#include "core/result.h"
#include "sources/kube/kube_env.h"
#include "sources/kube/kubeconfig.h"
#include "sources/kube/proxy_config.h"

namespace quorvil {

// Whether `text` parses as a URI (scheme, host, port); the error names the
// address with any user and password hidden.
Result<void> check_proxy_uri(const std::string& text);

// The proxy address for `cluster`: its proxy-url, else HTTPS_PROXY, else
// https_proxy (empty values skipped), replaced by the program's own setting
// when that is on and names an address. "" means a direct connection. Errors:
// an address that is not a URI, or a proxy that is not http://.
Result<std::string> select_proxy(const KubeCluster& cluster, const KubeEnv& env,
                                 const std::optional<ProxyConfig>& setting);

// `url` with any "user:password@" replaced by "***@", for messages.
std::string redact_url(const std::string& url);

}  // namespace quorvil
