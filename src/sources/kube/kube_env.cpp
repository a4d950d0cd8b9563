/*
 * Copies the process's environment into a KubeEnv, which later changes to the variables do not
 * reach.
 */
#include "sources/kube/kube_env.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

namespace quorvil {
namespace {

// Unset gives nullopt, set to nothing gives an empty string.
std::optional<std::string> env(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return std::nullopt;
  return std::string(v);
}

std::optional<std::string> account_home() {
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  // sysconf returns -1 when it has no figure to suggest.
  std::vector<char> buf(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd pw{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) != 0 || found == nullptr ||
      found->pw_dir == nullptr || *found->pw_dir == '\0') {
    return std::nullopt;
  }
  // Copied, because pw_dir points into buf, which ends with this function.
  return std::string(found->pw_dir);
}

}  // namespace

KubeEnv KubeEnv::from_process() {
  KubeEnv e;
  e.kubeconfig = env("KUBECONFIG");
  e.home = env("HOME");
  // An empty HOME counts as none.
  if (!e.home || e.home->empty()) e.home = account_home();
  e.https_proxy_upper = env("HTTPS_PROXY");
  e.https_proxy_lower = env("https_proxy");
  e.no_proxy_upper = env("NO_PROXY");
  e.no_proxy_lower = env("no_proxy");
  return e;
}

}  // namespace quorvil
