// Which proxy a Kubernetes client uses, and which addresses it accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "sources/kube/kube_env.h"
#include "sources/kube/kubeconfig.h"
#include "sources/kube/proxy_config.h"

namespace quorvil {

// Whether `text` parses as a URI (scheme, host, port); the error names the
// address with any user and password hidden.
Result<void> check_proxy_uri(const std::string& text);

// Whether `text`, the proxy address of the program's own setting, is one the
// Kubernetes client can use: empty (no address), or an http:// URI with a
// host. The error names the fault in words for the Settings window and never
// repeats the address, which may hold a password.
Result<void> check_proxy_setting(const std::string& text);

// Whether the no-proxy list `list` (NO_PROXY's form: entries separated by
// ","; "*"; host names, which also cover their subdomains; ".suffix" and
// "*.suffix", which cover only subdomains; IP addresses; CIDR ranges; any
// host or IP entry may end in ":port") exempts `host` at `port`. `host` is as
// in an address, without the brackets of an IPv6 address.
bool no_proxy_matches(std::string_view list, std::string_view host, std::string_view port);

// The proxy address for `cluster`: its proxy-url, else HTTPS_PROXY, else
// https_proxy (empty values skipped), replaced by the program's own setting
// when that is on and names an address. A proxy from the environment is not
// used for a loopback server (localhost, 127.0.0.0/8, ::1) nor one that
// NO_PROXY (else no_proxy) exempts; the cluster's proxy-url and the program's
// setting are used for every server. "" means a direct connection. Errors:
// an address that is not a URI, or a proxy that is not http://. As kubectl
// does, a proxy from the environment without a scheme ("proxy:3128") is an
// http:// one, and an address without a port gets the port 80.
Result<std::string> select_proxy(const KubeCluster& cluster, const KubeEnv& env,
                                 const std::optional<ProxyConfig>& setting);

}  // namespace quorvil
