// Exec credential plugins: what a plugin receives, what it may answer, its
// failures, and how long its credential is kept.
//
// Index: Helpers, The plugin's inputs, Answers and failures, The cache, A refused credential.
#include "sources/kube/exec_plugin.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <cerrno>
#include <fstream>

#include "kube_fixture.h"
#include "support/run_async.h"
#include "support/temp_dir.h"

namespace quorvil {
namespace exec_plugin_test {

using namespace std::chrono_literals;
using testing::TempDir;

// Runs small shell scripts as credential plugins and checks the credential or the error text that
// comes back. A plugin is a separate process, so the scripts leave traces in a temporary
// directory, such as their arguments or one line per run, and the tests read those afterwards. The
// first tests call run_exec_plugin directly; the cache test counts runs to tell a kept credential
// from a new one, and the last follows a refusal by the server through the kube client.
// Configurations made by plugin_printing in one directory share a single answer file, so the
// latest one made decides what they print.
constexpr const char* kV1 = "client.authentication.k8s.io/v1";

// [SECTION] Helpers

std::string read_text(const std::filesystem::path& p) {
  // A file that can't be opened reads as an empty string, so a plugin that never ran counts as
  // zero lines instead of failing here.
  std::ifstream in(p);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::size_t count_lines(const std::filesystem::path& p) {
  const std::string text = read_text(p);
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
}

// A plugin that notes each run in `runs`, then prints `answer`.
ExecPluginConfig plugin_printing(const TempDir& dir, const std::string& answer) {
  dir.write("answer.json", answer);
  ExecPluginConfig p;
  p.api_version = kV1;
  p.command =
      dir.write_executable("plugin.sh", "#!/bin/sh\necho run >> \"$RUNS\"\ncat \"$ANSWER\"\n");
  p.env = {{"RUNS", (dir.path() / "runs").string()},
           {"ANSWER", (dir.path() / "answer.json").string()}};
  return p;
}

std::string credential_json(const std::string& status_members,
                            const std::string& api_version = kV1) {
  // The members go in as raw JSON without their braces. Passing none gives an empty status object,
  // which is a different failure from having no status.
  return R"({"apiVersion":")" + api_version + R"(","kind":"ExecCredential","status":{)" +
         status_members + "}}";
}

// [SECTION] The plugin's inputs

TEST(ExecPlugin, ReceivesArgumentsEnvironmentAndExecInfo) {
  TempDir dir;
  ExecPluginConfig p;
  p.api_version = kV1;
  // The script writes one argument per line and copies the two variables to files, then answers
  // with a valid credential so that the run as a whole succeeds.
  p.command = dir.write_executable("plugin.sh",
                                   "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$OUT/args\"\nprintf '%s' "
                                   "\"$KUBERNETES_EXEC_INFO\" > \"$OUT/info\"\n"
                                   "printf '%s' \"$GREETING\" > \"$OUT/env\"\n"
                                   "echo "
                                   "'{\"apiVersion\":\"client.authentication.k8s.io/"
                                   "v1\",\"kind\":\"ExecCredential\",\"status\":{\"token\":"
                                   "\"t\"}}'\n");
  // The last argument holds spaces and a semicolon. If the command line went through a shell, it
  // would be split and the args file would have more than three lines.
  p.args = {"get-token", "--cluster", "a b; echo not a shell"};
  p.env = {{"OUT", dir.path().string()}, {"GREETING", "hello there"}};
  p.provide_cluster_info = true;
  ExecClusterInfo cluster{"https://k8s:6443", "PEM", false, "api.internal", ""};

  auto c = run_exec_plugin(p, cluster, 5s);
  ASSERT_TRUE(c) << c.error().message();
  EXPECT_EQ(c->token, "t");
  EXPECT_EQ(read_text(dir.path() / "args"), "get-token\n--cluster\na b; echo not a shell\n");
  EXPECT_EQ(read_text(dir.path() / "env"), "hello there");
  const auto info = nlohmann::json::parse(read_text(dir.path() / "info"));
  EXPECT_EQ(info["apiVersion"], kV1);
  EXPECT_EQ(info["kind"], "ExecCredential");
  EXPECT_EQ(info["spec"]["interactive"], false);
  EXPECT_EQ(info["spec"]["cluster"]["server"], "https://k8s:6443");
  EXPECT_EQ(info["spec"]["cluster"]["tls-server-name"], "api.internal");
  // The certificate travels as base64 of its text: "PEM" becomes "UEVN".
  EXPECT_EQ(info["spec"]["cluster"]["certificate-authority-data"], "UEVN");

  p.provide_cluster_info = false;
  ASSERT_TRUE(run_exec_plugin(p, cluster, 5s));
  // The script overwrites its info file on each run, so this reads the second run's. The cluster
  // was passed again, yet it must stay out unless the configuration asks for it.
  EXPECT_FALSE(nlohmann::json::parse(read_text(dir.path() / "info"))["spec"].contains("cluster"));
}

// [SECTION] Answers and failures

TEST(ExecPlugin, AnswersAndFailures) {
  TempDir dir;
  struct Case {
    const char* name;
    std::string answer;
    // Holds just the part after the prefix that names the plugin; the loop puts the prefix in
    // front.
    std::string error;  // empty: success
  } cases[] = {
      {"token", credential_json(R"("token":"abc")"), ""},
      {"token with expiry",
       credential_json(R"("token":"abc","expirationTimestamp":"2030-01-01T00:00:00Z")"), ""},
      {"certificate", credential_json(R"("clientCertificateData":"C","clientKeyData":"K")"), ""},
      {"not JSON (the secret is not quoted)", "token=hunter2", "wrote no ExecCredential JSON"},
      {"other kind", R"({"kind":"Secret","apiVersion":"v1"})",
       "wrote an object that is not an ExecCredential"},
      {"other version", credential_json(R"("token":"abc")", "client.authentication.k8s.io/v1beta1"),
       "answered with apiVersion 'client.authentication.k8s.io/v1beta1' instead of "
       "'client.authentication.k8s.io/v1'"},
      {"no status", R"({"kind":"ExecCredential","apiVersion":"client.authentication.k8s.io/v1"})",
       "wrote an ExecCredential without status"},
      {"nothing usable", credential_json(""), "gave neither a token nor a client certificate"},
      {"certificate without key", credential_json(R"("clientCertificateData":"C")"),
       "gave a client certificate without its key, or a key without its certificate"},
      {"bad expiry", credential_json(R"("token":"a","expirationTimestamp":"tomorrow")"),
       "gave an expirationTimestamp that is not a time: 'tomorrow'"},
  };
  for (const auto& c : cases) {
    // Rewrites the answer file for this case; the script and its path stay the same.
    const auto p = plugin_printing(dir, c.answer);
    auto r = run_exec_plugin(p, std::nullopt, 5s);
    if (c.error.empty()) {
      EXPECT_TRUE(r) << c.name << ": " << r.error().message();
    } else {
      ASSERT_FALSE(r) << c.name;
      // The whole message is compared, so any extra output of the plugin quoted in it would fail
      // the test. This is what proves that the secret in the "not JSON" case is left out.
      EXPECT_EQ(r.error().message(), "exec plugin '" + p.command + "' " + c.error) << c.name;
    }
  }
}

TEST(ExecPlugin, ProcessFailures) {
  TempDir dir;
  ExecPluginConfig p;
  p.api_version = kV1;

  // A bare name without a slash, which no directory on the search path is expected to hold. The
  // hint follows the system's error on a line of its own.
  p.command = "quorvil-no-such-plugin";
  p.install_hint = "Install it with: apt install quorvil-plugin";
  auto missing = run_exec_plugin(p, std::nullopt, 5s);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(),
            "exec plugin 'quorvil-no-such-plugin' could not be run: No such file or directory\n"
            "Install it with: apt install quorvil-plugin");

  // Cleared so that the hint can't become part of the messages compared below.
  p.install_hint.clear();
  p.command = dir.write_executable("fails.sh",
                                   "#!/bin/sh\necho 'token expired, log in again' >&2\nexit 3\n");
  auto failed = run_exec_plugin(p, std::nullopt, 5s);
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message(),
            "exec plugin '" + p.command + "' failed with exit code 3: token expired, log in again");

  // A plugin that would sleep for ten minutes is ended at the time-out, and
  // once the run returns its process is gone (when it got as far as telling
  // its id before the time-out).
  const std::filesystem::path pid_file = dir.path() / "slow.pid";
  // `exec` replaces the shell with sleep under the same process id, so the id written to the file
  // is that of the process that would go on sleeping.
  p.command = dir.write_executable(
      "slow.sh", "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec sleep 600\n");
  auto slow = run_exec_plugin(p, std::nullopt, 300ms);
  ASSERT_FALSE(slow);
  // The message speaks in whole seconds and rounds up: 300 ms shows as 1 s, not as 0 s.
  EXPECT_EQ(slow.error().message(), "exec plugin '" + p.command + "' did not finish within 1 s");
  pid_t slow_pid = 0;
  std::ifstream(pid_file) >> slow_pid;
  // The id stays 0 when the file was not written in time. The guard matters, because kill with id
  // 0 addresses the test's own process group and would succeed.
  if (slow_pid > 0) {
    // Signal 0 sends nothing and only asks whether the process exists. A child that had ended but
    // was not waited for would still be found, so ESRCH also shows that it was reaped.
    EXPECT_EQ(kill(slow_pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }

  // This script prints nothing, so running it would at best give a complaint about missing JSON.
  // The messages expected below name the setting at fault instead.
  p.command = dir.write_executable("ok.sh", "#!/bin/sh\nexit 0\n");
  p.api_version = "client.authentication.k8s.io/v1alpha1";
  auto old = run_exec_plugin(p, std::nullopt, 5s);
  ASSERT_FALSE(old);
  EXPECT_NE(
      old.error().message().find("asks for apiVersion 'client.authentication.k8s.io/v1alpha1'"),
      std::string::npos);

  // The accepted version is put back, so the interactive mode is the one thing left to refuse.
  p.api_version = kV1;
  p.interactive_mode = "Always";
  auto interactive = run_exec_plugin(p, std::nullopt, 5s);
  ASSERT_FALSE(interactive);
  EXPECT_NE(interactive.error().message().find("interactiveMode Always"), std::string::npos);
}

TEST(ExecPlugin, EndsThatGiveNoAnswer) {
  TempDir dir;
  struct Case {
    const char* name;
    // The first script ends itself with SIGTERM, number 15, so there is no exit code to report.
    // The second writes 5,000,000 bytes, more than the 4 MiB limit of 4,194,304.
    const char* script;
    const char* error;
  } cases[] = {
      {"killed.sh", "kill -TERM $$\n", "was ended by signal 15"},
      {"flood.sh", "head -c 5000000 /dev/zero\n", "wrote more than 4 MiB, which is no credential"},
  };
  for (const auto& c : cases) {
    ExecPluginConfig p;
    p.api_version = kV1;
    p.command = dir.write_executable(c.name, std::string("#!/bin/sh\n") + c.script);
    // A generous time-out, so that the signal or the size limit ends the run and not the clock.
    auto r = run_exec_plugin(p, std::nullopt, 30s);
    ASSERT_FALSE(r) << c.script;
    EXPECT_EQ(r.error().message(), "exec plugin '" + p.command + "' " + c.error);
  }
}

// [SECTION] The cache

TEST(ExecPlugin, CacheKeepsACredentialUntilItExpires) {
  TempDir dir;
  ExecCredentialCache cache(5s);
  const auto runs = dir.path() / "runs";

  auto forever = plugin_printing(dir, credential_json(R"("token":"a")"));
  ASSERT_TRUE(cache.get(forever, std::nullopt));
  ASSERT_TRUE(cache.get(forever, std::nullopt));
  // The answer names no expiry, so the credential is kept and the second get runs nothing.
  EXPECT_EQ(count_lines(runs), 1u);

  auto later = plugin_printing(
      dir, credential_json(R"("token":"b","expirationTimestamp":"2999-01-01T00:00:00Z")"));
  // The command and the environment equal those of the first configuration. The argument is what
  // sets this one apart in the cache; without it the first token would be handed out again.
  later.args = {"later"};
  ASSERT_EQ(cache.get(later, std::nullopt)->token, "b");
  ASSERT_EQ(cache.get(later, std::nullopt)->token, "b");
  EXPECT_EQ(count_lines(runs), 2u);

  auto expired = plugin_printing(
      dir, credential_json(R"("token":"c","expirationTimestamp":"2001-01-01T00:00:00Z")"));
  expired.args = {"expired"};
  ASSERT_TRUE(cache.get(expired, std::nullopt));
  ASSERT_TRUE(cache.get(expired, std::nullopt));
  // An expired credential is still handed out, but not kept, so both gets run the plugin: 2 runs
  // before plus 2 here.
  EXPECT_EQ(count_lines(runs), 4u);

  cache.forget(forever, std::nullopt);
  // By now the shared answer file holds the last configuration's credential, so this checks that
  // the plugin ran again, not which token it gave.
  ASSERT_TRUE(cache.get(forever, std::nullopt));
  EXPECT_EQ(count_lines(runs), 5u);
}

// [SECTION] A refused credential

TEST(ExecPlugin, RefusedCredentialIsFetchedAgain) {
  testing::KubeFixture fx;
  testing::FakeApiServer server;
  int calls = 0;
  server.route("GET", "/api/v1/namespaces", [&calls](const testing::RecordedRequest&) {
    // Refuses the second request alone. The first shows that the credential works, and the third
    // shows that the client recovers.
    return ++calls == 2 ? testing::ScriptedReply::status_error(401, "Unauthorized", "Unauthorized")
                        : testing::ScriptedReply::json(testing::namespace_list_json({"a"}));
  });
  fx.dir.write_executable(
      "plugin.sh",
      "#!/bin/sh\necho run >> \"$(dirname \"$0\")/runs\"\n"
      "echo '{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\","
      "\"status\":{\"token\":\"t\"}}'\n");
  fx.write_config({server.url(), "",
                   "exec: {apiVersion: client.authentication.k8s.io/v1, command: ./plugin.sh}", "",
                   true});
  auto client = make_kube_client(fx.setup(), 2s, "test", std::nullopt);
  ASSERT_TRUE(client) << client.error().message();
  EXPECT_TRUE(testing::run_async(client->list_namespaces()));
  // The refused call itself fails and is not silently repeated; what it changes is that the
  // credential is no longer kept.
  EXPECT_FALSE(testing::run_async(client->list_namespaces()));
  EXPECT_TRUE(testing::run_async(client->list_namespaces()));
  // Once for the client, once more after the refusal.
  EXPECT_EQ(count_lines(fx.dir.path() / "runs"), 2u);
}

}  // namespace exec_plugin_test
}  // namespace quorvil
