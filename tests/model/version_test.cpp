/*
 * Checks whether compare_versions calls a candidate newer than the current version, by semantic
 * precedence or, where a text does not parse, by plain difference.
 */
#include "model/version.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace version_test {

TEST(CompareVersions, Precedence) {
  // False covers both older and equal. Numeric parts compare as numbers, so 1.10.0 beats 1.9.0.
  // Build metadata, which Semantic Versioning leaves out of precedence, decides here once the rest
  // is equal: "+2" beats none, but "-1+b" stays below "-2".
  struct Case {
    const char* candidate;
    const char* current;
    bool newer;
  } cases[] = {
      {"1.6.1", "1.6.0", true},
      {"1.6.0", "1.6.0", false},
      {"1.6.0-beta", "1.6.0", false},
      {"1.6.0", "1.6.0-beta", true},
      {"1.10.0", "1.9.0", true},
      {"2.0.0", "10.0.0", false},
      {"1.6.0-alpha.1", "1.6.0-alpha", true},
      {"1.6.0-alpha.beta", "1.6.0-alpha.1", true},
      {"1.6.0-alpha.10", "1.6.0-alpha.9", true},
      {"1.6.0-rc.1", "1.6.0-beta.11", true},
      {"1.6.0+2", "1.6.0", true},
      {"1.6.0", "1.6.0+2", false},
      {"1.6.0+build.10", "1.6.0+build.9", true},
      {"1.6.0+build.a", "1.6.0+build.9", true},
      {"1.6.0-1+b", "1.6.0-2", false},
      // Not semantic versions: newer exactly when the texts differ.
      {"1.6", "1.6.0", true},
      {"", "1.6.0", true},
      {"v1.6.0", "1.6.0", true},
      {"1.06.0", "1.6.0", true},
      {"1.6.0-01", "1.6.0", true},
      {"1.6.0-", "1.6.0", true},
      {"1.6.0+", "1.6.0", true},
      {"99999999999999999999.0.0", "1.6.0", true},
      {"1.6", "1.6", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(compare_versions(c.candidate, c.current), c.newer)
        << c.candidate << " vs " << c.current;
  }
}

}  // namespace version_test
}  // namespace quorvil
