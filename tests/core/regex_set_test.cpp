/*
 * Checks that one combined search reports the same patterns, by index, as running each pattern on
 * its own.
 */
#include <gtest/gtest.h>

#include "core/regex.h"

namespace quorvil {
namespace regex_set_test {

TEST(RegexSet, ReportsThePatternsThatMatchAnywhere) {
  std::vector<Regex> regexes;
  for (const char* p : {R"(.*(\s|^)((?i)error|fatal|failed(?-i))(\s|$).*)", "^ERROR",
                        "(?<num>\\d+)", "warn", "x*"}) {
    regexes.push_back(*Regex::compile(p));
  }
  std::vector<const Regex*> ptrs;
  for (const Regex& r : regexes) ptrs.push_back(&r);
  auto set = RegexSet::compile(ptrs);
  ASSERT_TRUE(set.ok()) << set.error().message();
  EXPECT_EQ(set->size(), 5u);
  for (const char* text : {"ERROR disk full", "an error here", "warn 42", "", "nothing",
                           "2024-05-01T10:00:00.123456789Z ERROR at start"}) {
    std::vector<int> got;
    ASSERT_TRUE(set->matching(text, got));
    std::vector<int> expected;
    for (int i = 0; i < 5; ++i) {
      // The single patterns serve as the measure, and their indexes come out in rising order. For
      // "warn 42" that gives 2, 3 and 4, as x* also matches empty text.
      if (regexes[static_cast<std::size_t>(i)].is_match(text)) expected.push_back(i);
    }
    EXPECT_EQ(got, expected) << text;
  }
}

TEST(RegexSet, AnEmptySetMatchesNothing) {
  auto set = RegexSet::compile({});
  ASSERT_TRUE(set.ok());
  // The old 7 shows that matching replaces what the vector held.
  std::vector<int> got{7};
  EXPECT_TRUE(set->matching("text", got));
  EXPECT_TRUE(got.empty());
}

}  // namespace regex_set_test
}  // namespace quorvil
