// Kubeconfigs that point at a fake API server, for the client and listing tests.
#pragma once

#include <fmt/format.h>

#include <string>

#include "sources/kube/client.h"
#include "sources/kube/text_codec.h"
#include "support/fake_api_server.h"
#include "support/temp_dir.h"
#include "support/test_certs.h"

namespace quorvil::testing {

// One cluster "test-cluster", one user "test-user" and one context "test".
// `cluster_extra` and `user` are YAML flow-mapping members ("token: abc").
struct KubeconfigSpec {
  std::string server;
  std::string cluster_extra;
  std::string user;
  std::string context_namespace;
  bool with_ca = true;
};

inline std::string kubeconfig_yaml(const KubeconfigSpec& s) {
  std::string cluster = "server: " + s.server;
  if (s.with_ca)
    cluster += ", certificate-authority-data: " + base64_encode(TestPki::shared().ca.cert_pem);
  if (!s.cluster_extra.empty()) cluster += ", " + s.cluster_extra;
  std::string context = "cluster: test-cluster, user: test-user";
  if (!s.context_namespace.empty()) context += ", namespace: " + s.context_namespace;
  return fmt::format(
      "apiVersion: v1\nkind: Config\ncurrent-context: test\n"
      "clusters:\n- name: test-cluster\n  cluster: {{{}}}\n"
      "users:\n- name: test-user\n  user: {{{}}}\n"
      "contexts:\n- name: test\n  context: {{{}}}\n",
      cluster, s.user, context);
}

// A temporary folder with a kubeconfig, and the setup that reads it.
struct KubeFixture {
  TempDir dir;
  HttpEngine engine;

  // Writes the kubeconfig (again) and returns its path.
  std::string write_config(const KubeconfigSpec& spec) const {
    return dir.write("config", kubeconfig_yaml(spec));
  }
  std::string write_raw_config(const std::string& yaml) const { return dir.write("config", yaml); }

  KubeClientSetup setup() const {
    KubeClientSetup s;
    s.engine = engine.handle();
    s.env.kubeconfig = (dir.path() / "config").string();
    s.env.home = dir.path().string();
    s.exec_credentials = exec_credentials;
    s.listing_timeout = std::chrono::milliseconds(500);
    return s;
  }

  std::shared_ptr<ExecCredentialCache> exec_credentials =
      std::make_shared<ExecCredentialCache>(std::chrono::seconds(5));
};

}  // namespace quorvil::testing
