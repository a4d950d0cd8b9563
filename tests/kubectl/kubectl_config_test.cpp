// Our kubeconfig reader against kubectl's: for every context of the fixture
// files, the server, TLS settings, credentials and namespace it resolves must
// be what `kubectl config view --minify --flatten` shows; the context names
// and the current context must agree too. Missing files in the list are
// skipped by both.
//
// Index: What one context resolves to, Our side, kubectl's side, Comparing, The cases.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>
#include <set>
#include <sstream>

#include "kubectl_runner.h"
#include "sources/kube/kube_svc_listing.h"
#include "sources/kube/kubeconfig.h"
#include "sources/kube/text_codec.h"

namespace quorvil {
namespace {

namespace fs = std::filesystem;
using testing::kFixtures;

// [SECTION] What one context resolves to
// In the terms both sides can be brought to: file contents instead of file names wherever kubectl
// flattens them.

struct Resolved {
  // Strings left empty mean "not set" on both sides, so a key that is absent and one that holds an
  // empty value compare as equal.
  std::string server;
  std::string ca;  // PEM
  bool insecure = false;
  std::string tls_server_name;
  std::string proxy_url;
  std::string token;
  // Stays a path, unlike the PEM fields, because the flattened view still shows the file name;
  // expect_same therefore checks it with same_path.
  std::string token_file;
  std::string username;
  std::string password;
  std::string client_cert;  // PEM
  std::string client_key;   // PEM
  std::string impersonate;
  std::vector<std::string> impersonate_groups;
  std::string exec_api_version;
  std::string exec_command;
  std::vector<std::string> exec_args;
  std::vector<std::pair<std::string, std::string>> exec_env;
  // Optional, so that a context without a namespace is told apart from one whose namespace is an
  // empty string.
  std::optional<std::string> namespace_name;
};

// Binary mode keeps the bytes exactly as stored, since the result is compared with decoded base64.
// An unreadable file records a failure and yields an empty string, so the remaining fields are
// still compared.
std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << "cannot read " << path;
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Does for our side what --flatten does for kubectl's: inline data wins, and the file is read only
// when there is none. With neither set the result is empty and the disk is not touched.
std::string data_or_file(const std::string& data, const std::string& path) {
  return !data.empty() || path.empty() ? data : read_file(path);
}

// [SECTION] Our side

Resolved ours(const Kubeconfig& config, const std::string& context) {
  Resolved r;
  const NamedContext* ctx = config.find_context(context);
  // EXPECT rather than ASSERT, because gtest's fatal checks work only in functions returning void.
  // The return on the next line is what keeps a missing context from being dereferenced.
  EXPECT_TRUE(ctx != nullptr && ctx->context) << context;
  if (ctx == nullptr || !ctx->context) return r;
  r.namespace_name = ctx->context->namespace_name;
  // A cluster or user that is not found leaves its fields at their defaults, and the mismatch then
  // surfaces in expect_same.
  if (const NamedCluster* c = config.find_cluster(ctx->context->cluster)) {
    r.server = c->cluster.server;
    r.ca = data_or_file(c->cluster.certificate_authority_data, c->cluster.certificate_authority);
    r.insecure = c->cluster.insecure_skip_tls_verify;
    r.tls_server_name = c->cluster.tls_server_name;
    r.proxy_url = c->cluster.proxy_url;
  }
  if (const NamedUser* named = config.find_user(ctx->context->user)) {
    const KubeUser& u = named->user;
    r.token = u.token;
    r.token_file = u.token_file;
    r.username = u.username;
    r.password = u.password;
    r.client_cert = data_or_file(u.client_certificate_data, u.client_certificate);
    r.client_key = data_or_file(u.client_key_data, u.client_key);
    r.impersonate = u.impersonate;
    r.impersonate_groups = u.impersonate_groups;
    // Without a plugin the exec fields stay empty, which is also what theirs() yields when the
    // user has no "exec" key.
    if (u.exec) {
      r.exec_api_version = u.exec->api_version;
      r.exec_command = u.exec->command;
      r.exec_args = u.exec->args;
      r.exec_env = u.exec->env;
    }
  }
  return r;
}

// [SECTION] kubectl's side

std::string text(const nlohmann::json& obj, const char* key) {
  // Anything that is not a string, null included, counts as unset.
  const auto it = obj.find(key);
  return it != obj.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::string data(const nlohmann::json& obj, const char* key) {
  const std::string encoded = text(obj, key);
  // Returning before the decoder keeps an absent key from being reported as bad base64.
  if (encoded.empty()) return {};
  auto decoded = decode_base64_data(encoded);
  EXPECT_TRUE(decoded) << key;
  return decoded ? *decoded : std::string();
}

// Index 0 is the right entry only because --minify cuts the view down to one context with its
// cluster and user. A missing section makes at() throw, which gtest reports as a failure of the
// test.
Resolved theirs(const nlohmann::json& view) {
  Resolved r;
  const nlohmann::json& context = view.at("contexts").at(0).at("context");
  if (context.contains("namespace")) r.namespace_name = text(context, "namespace");
  const nlohmann::json& cluster = view.at("clusters").at(0).at("cluster");
  r.server = text(cluster, "server");
  r.ca = data(cluster, "certificate-authority-data");
  // kubectl leaves the flag out when it is false, so absence has to read as false.
  r.insecure = cluster.value("insecure-skip-tls-verify", false);
  r.tls_server_name = text(cluster, "tls-server-name");
  r.proxy_url = text(cluster, "proxy-url");
  const nlohmann::json& user = view.at("users").at(0).at("user");
  r.token = text(user, "token");
  r.token_file = text(user, "tokenFile");
  r.username = text(user, "username");
  r.password = text(user, "password");
  r.client_cert = data(user, "client-certificate-data");
  r.client_key = data(user, "client-key-data");
  r.impersonate = text(user, "as");
  r.impersonate_groups = user.value("as-groups", std::vector<std::string>{});
  if (const auto exec = user.find("exec"); exec != user.end()) {
    r.exec_api_version = text(*exec, "apiVersion");
    r.exec_command = text(*exec, "command");
    r.exec_args = exec->value("args", std::vector<std::string>{});
    // An absent or null list loops zero times. The pairs keep their order, so the same variables
    // in a different order count as a mismatch.
    for (const auto& var : exec->value("env", nlohmann::json::array())) {
      r.exec_env.emplace_back(text(var, "name"), text(var, "value"));
    }
  }
  return r;
}

// [SECTION] Comparing

// kubectl shows a file it does not flatten (tokenFile, a plugin command with
// a "/") as written, relative to the file that names it; we hold it resolved.
bool same_path(const std::string& resolved, const std::string& as_written) {
  // Two unset paths agree and a single unset one does not. Without this check two empty paths
  // would fall through to the suffix test and be reported as different.
  if (resolved.empty() || as_written.empty()) return resolved == as_written;
  const fs::path written(as_written);
  if (written.is_absolute()) return resolved == written.lexically_normal().string();
  // A written "./creds/../token" normalizes to "token", so "/cfg/token" matches. The added slash
  // makes the match start at a whole path component: "/cfg/my-token" does not pass.
  return resolved.ends_with("/" + written.lexically_normal().string());
}

// Takes our result first and kubectl's second. The checks are non-fatal, so one run reports each
// differing field, and `where` names the context and file list. Apart from the two paths, values
// must be exactly equal, including the order of lists.
void expect_same(const Resolved& a, const Resolved& k, const std::string& where) {
  EXPECT_EQ(a.server, k.server) << where;
  EXPECT_EQ(a.ca, k.ca) << where;
  EXPECT_EQ(a.insecure, k.insecure) << where;
  EXPECT_EQ(a.tls_server_name, k.tls_server_name) << where;
  EXPECT_EQ(a.proxy_url, k.proxy_url) << where;
  EXPECT_EQ(a.token, k.token) << where;
  EXPECT_TRUE(same_path(a.token_file, k.token_file))
      << where << ": " << a.token_file << " / " << k.token_file;
  EXPECT_EQ(a.username, k.username) << where;
  EXPECT_EQ(a.password, k.password) << where;
  EXPECT_EQ(a.client_cert, k.client_cert) << where;
  EXPECT_EQ(a.client_key, k.client_key) << where;
  EXPECT_EQ(a.impersonate, k.impersonate) << where;
  EXPECT_EQ(a.impersonate_groups, k.impersonate_groups) << where;
  EXPECT_EQ(a.exec_api_version, k.exec_api_version) << where;
  EXPECT_TRUE(same_path(a.exec_command, k.exec_command))
      << where << ": " << a.exec_command << " / " << k.exec_command;
  EXPECT_EQ(a.exec_args, k.exec_args) << where;
  EXPECT_EQ(a.exec_env, k.exec_env) << where;
  EXPECT_EQ(a.namespace_name, k.namespace_name) << where;
}

// Blank lines are dropped, so empty output gives an empty list instead of one empty name.
std::vector<std::string> lines(const std::string& out) {
  std::vector<std::string> result;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) result.push_back(line);
  }
  return result;
}

// [SECTION] The cases

class KubectlConfig : public testing::KubectlTest {};

// For each file list, the context names are compared first, then the current context, then each
// context in full. Both sides get the same list, ours through KubeEnv and kubectl's through
// KUBECONFIG.
TEST_F(KubectlConfig, EveryContextResolvesAsKubectlResolvesIt) {
  const std::string main = (kFixtures / "main.yaml").string();
  const std::string extra = (kFixtures / "team-b" / "extra.yaml").string();
  // Stands first in one list and between the two real files in the other, so skipping is exercised
  // at both positions.
  const std::string missing = (kFixtures / "missing.yaml").string();
  // Either order: the first file that names a cluster, user or context wins,
  // and the first current-context counts.
  for (const std::string& list :
       {missing + ":" + main + ":" + extra, extra + ":" + missing + ":" + main}) {
    KubeEnv env;
    env.kubeconfig = list;
    auto config = read_kubeconfig(env);
    ASSERT_TRUE(config) << list << ": " << config.error().message();

    auto names = list_contexts(env);
    ASSERT_TRUE(names) << names.error().message();
    // The set sorts our names to match kubectl's sorted output and folds repeats, so the order in
    // which we list contexts is not under test.
    const std::set<std::string> our_names(names->begin(), names->end());
    auto listed = run_kubectl({"config", "get-contexts", "-o", "name"}, list);
    ASSERT_TRUE(listed) << listed.error().full_text();
    ASSERT_EQ(listed->exit_code, 0) << listed->err;
    const auto kubectl_names = lines(listed->out);  // sorted by name
    EXPECT_EQ(std::vector<std::string>(our_names.begin(), our_names.end()), kubectl_names) << list;

    auto current = run_kubectl({"config", "current-context"}, list);
    ASSERT_TRUE(current);
    // kubectl ends the name with a newline, which our value lacks.
    EXPECT_EQ(config->current_context + "\n", current->out) << list;

    // Walks kubectl's names rather than ours, so a context we failed to read is still looked up
    // and fails inside ours().
    for (const std::string& context : kubectl_names) {
      auto view = run_kubectl(
          {"config", "view", "--minify", "--flatten", "--context", context, "-o", "json"}, list);
      ASSERT_TRUE(view) << view.error().full_text();
      ASSERT_EQ(view->exit_code, 0) << context << ": " << view->err;
      // With exceptions turned off, malformed output becomes a discarded value, and the next check
      // can print the raw text.
      const nlohmann::json doc = nlohmann::json::parse(view->out, nullptr, false);
      ASSERT_FALSE(doc.is_discarded()) << view->out;
      expect_same(ours(*config, context), theirs(doc), context + " in " + list);
    }
  }
}

}  // namespace
}  // namespace quorvil
