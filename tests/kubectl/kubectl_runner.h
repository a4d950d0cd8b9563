// Running the reference kubectl (the static v1.33 build that scripts/setup
// fetches) for the tests that compare our Kubernetes client with it.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace quorvil::testing {

// Set by the build: where scripts/setup puts kubectl, and the fixture folder.
inline const std::filesystem::path kKubectl = QUORVIL_KUBECTL;
inline const std::filesystem::path kFixtures = QUORVIL_KUBECTL_FIXTURES;

class KubectlTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (::access(kKubectl.c_str(), X_OK) != 0) {
      GTEST_SKIP() << "kubectl is not at " << kKubectl << ": scripts/setup fetches it";
    }
  }

  // Runs kubectl with `kubeconfig` as KUBECONFIG and a private HOME (so that
  // neither the user's files nor a discovery cache take part); every proxy
  // variable is cleared unless `env` sets it.
  Result<ProcessOutput> run_kubectl(const std::vector<std::string>& args,
                                    const std::string& kubeconfig,
                                    const std::map<std::string, std::string>& env = {}) const {
    std::map<std::string, std::string> vars = {
        {"KUBECONFIG", kubeconfig}, {"HOME", home_.path().string()},
        {"HTTPS_PROXY", ""},        {"https_proxy", ""},
        {"HTTP_PROXY", ""},         {"http_proxy", ""},
        {"NO_PROXY", ""},           {"no_proxy", ""},
        {"ALL_PROXY", ""},          {"all_proxy", ""},
    };
    for (const auto& [name, value] : env) vars[name] = value;
    ProcessOptions options;
    for (const auto& [name, value] : vars) options.extra_env.push_back(name + "=" + value);
    // Only so that a kubectl that hangs cannot hold the test run forever.
    options.timeout = std::chrono::minutes(2);
    std::vector<std::string> argv = {kKubectl.string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_process(argv, options);
  }

 private:
  TempDir home_;
};

}  // namespace quorvil::testing
