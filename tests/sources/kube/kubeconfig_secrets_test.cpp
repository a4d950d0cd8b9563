// A kubeconfig that cannot be read is reported by file and position: the reader's
// message never quotes the file's text, which holds tokens and keys.
#include <gtest/gtest.h>

#include "kube_fixture.h"
#include "sources/kube/kube_svc_listing.h"

namespace quorvil {
namespace kubeconfig_secrets_test {

TEST(KubeconfigErrors, NameTheFileAndPositionAndQuoteNothing) {
  const struct {
    const char* yaml;
    const char* summary;
  } cases[] = {
      {"users:\n- name: u\n  user: {token: \"s3cr3t\\qTOKEN\"}\n",
       "failed to parse kubeconfig YAML: unknown escape character at line 3"},
      {"users:\n- name: u\n  user: {token: \"s3cr3t\\U0011FFFFTOKEN\"}\n",
       "failed to parse kubeconfig YAML: invalid unicode at line 3"},
      {"users:\n- name: u\n  user: {token: s3cr3tTOKEN\n", "failed to parse kubeconfig YAML: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.yaml);
    testing::KubeFixture fx;
    const std::string path = fx.write_raw_config(c.yaml);
    auto names = list_contexts(fx.setup().env);
    ASSERT_FALSE(names);
    const std::string text = names.error().full_text();
    EXPECT_NE(text.find(path), std::string::npos) << text;
    EXPECT_NE(text.find(c.summary), std::string::npos) << text;
    EXPECT_EQ(text.find("s3cr3t"), std::string::npos) << text;
    EXPECT_EQ(text.find("TOKEN"), std::string::npos) << text;
    EXPECT_EQ(text.find("0011FFFF"), std::string::npos) << text;
  }
}

}  // namespace kubeconfig_secrets_test
}  // namespace quorvil
