// The search box's pattern, a findings window's title and the saved-search filter.
#include "view/search_rules.h"

#include <gtest/gtest.h>

#include "core/regex.h"

namespace quorvil {
namespace search_rules_test {

TEST(SearchRulesTest, PlainTextIsEscapedAndRegexTextPassesThrough) {
  struct Case {
    std::string_view text;
    bool regex;
    std::string_view pattern;
  };
  const Case cases[] = {
      {"error", false, "(?i)error"},
      {"error", true, "error"},
      {"a.b(c)", false, "(?i)a\\.b\\(c\\)"},
      {"a|b", false, "(?i)a\\|b"},
      {"a|b", true, "a|b"},
      {"(?i)warn|err", true, "(?i)warn|err"},
      {"C:\\temp", false, "(?i)C:\\\\temp"},
      {"\\+*?^$()[]{}|.", false, "(?i)\\\\\\+\\*\\?\\^\\$\\(\\)\\[\\]\\{\\}\\|\\."},
      // Minus, hash and white space stay.
      {"x-y #1 z", false, "(?i)x-y #1 z"},
      {"[unclosed", true, "[unclosed"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build_search_pattern(c.text, c.regex), c.pattern) << c.text << " " << c.regex;
  }
}

TEST(SearchRulesTest, APlainPatternFindsTheTextLiterallyInAnyCase) {
  struct Case {
    std::string_view typed;
    std::string_view line;
    bool found;
  };
  const Case cases[] = {
      {"Error", "an ERROR here", true}, {"a|b", "a|b", true},  {"a|b", "just a", false},
      {"1.5", "v1x5", false},           {"1.5", "v1.5", true}, {"(x)", "f(x)", true},
  };
  for (const Case& c : cases) {
    Result<Regex> regex = Regex::compile(build_search_pattern(c.typed, false));
    ASSERT_TRUE(regex) << c.typed;
    EXPECT_EQ(regex->is_match(c.line), c.found) << c.typed << " in " << c.line;
  }
}

TEST(SearchRulesTest, AWindowTitleIsNeverEmpty) {
  EXPECT_EQ(search_window_title("Errors", "(?i)error"), "Errors");
  EXPECT_EQ(search_window_title("", "(?i)error"), "(?i)error");
  EXPECT_EQ(search_window_title("", ""), "Search");
}

TEST(SearchRulesTest, TheFilterComparesInLowerCase) {
  struct Case {
    std::string_view name;
    std::string_view filter;
    bool listed;
  };
  const Case cases[] = {
      {"Errors", "err", true},    {"Errors", "ERR", true}, {"Errors", "", true},
      {"Warnings", "err", false}, {"Ärger", "är", true},   {"ÄRGER", "är", true},
      {"", "x", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(name_matches_filter(c.name, c.filter), c.listed) << c.name << " / " << c.filter;
  }
}

}  // namespace search_rules_test
}  // namespace quorvil
