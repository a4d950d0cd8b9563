// The file dialogs and the Kubernetes service's credential plugins start
// programs through the same platform layer: a file that uses both compiles,
// and both run in one program.
#include <gtest/gtest.h>

#include "platform/dialogs.h"
#include "sources/kube/kube_svc.h"
#include "support/temp_dir.h"

namespace quorvil {
namespace one_process_layer_test {

using namespace std::chrono_literals;

TEST(OneProcessLayer, DialogsAndCredentialPluginsRunSideBySide) {
  testing::TempDir dir;
  dir.write_executable("bin/zenity", "#!/bin/sh\necho '/chosen/app.log'\n");
  NativeFileDialogs dialogs((dir.path() / "bin").string());
  EXPECT_EQ(dialogs.open_file({}), std::filesystem::path("/chosen/app.log"));

  ExecPluginConfig plugin;
  plugin.api_version = "client.authentication.k8s.io/v1";
  plugin.command = dir.write_executable(
      "bin/plugin",
      "#!/bin/sh\necho "
      "'{\"apiVersion\":\"client.authentication.k8s.io/v1\",\"kind\":\"ExecCredential\","
      "\"status\":{\"token\":\"from-plugin\"}}'\n");
  auto credential = run_exec_plugin(plugin, std::nullopt, 10s);
  ASSERT_TRUE(credential) << credential.error().message();
  EXPECT_EQ(credential->token, "from-plugin");

  // One result record for every caller.
  const NativeFileDialogs::Runner runner = [](const std::vector<std::string>& argv) {
    return run_process(argv);
  };
  auto ran = runner({"/bin/sh", "-c", "echo out; exit 4"});
  ASSERT_TRUE(ran);
  const ProcessOutput& output = *ran;
  EXPECT_EQ(output.out, "out\n");
  EXPECT_EQ(output.exit_code, 4);
}

}  // namespace one_process_layer_test
}  // namespace quorvil
