/*
 * Checks that the nesting scan counts open brackets outside strings, lets closing ones lower the
 * depth, and makes the guarded parse refuse excessive depth.
 */
#include "model/json_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvil {
namespace json_guard_test {

TEST(JsonGuard, NestingPreScanIgnoresStrings) {
  EXPECT_FALSE(json_nesting_exceeds(R"(["[[[[", "\"[[["])", 1));
  EXPECT_TRUE(json_nesting_exceeds("[[", 1));
  EXPECT_FALSE(json_nesting_exceeds("[][]", 1));
  EXPECT_FALSE(parse_json_guarded(std::string(100'000, '[')));
  EXPECT_TRUE(parse_json_guarded(" 1 "));
}

}  // namespace json_guard_test
}  // namespace quorvil
