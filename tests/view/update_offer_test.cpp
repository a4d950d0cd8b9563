#include "view/update_offer.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace quorvil {
namespace update_offer_test {

TEST(UpdateOffer, OfferedOnlyForANewerVersionNotSkipped) {
  struct Case {
    const char* current;
    bool skipped;  // the reply's version is among the skipped ones
    bool offered;
  };
  const Case cases[] = {
      {"1.7.0", false, true},         {"1.6.0", false, false},
      {"1.5.9", false, false},        {"1.10.0", false, true},
      {"1.6.0-beta", false, false},   {"1.6.1-rc.1", false, true},
      {"latest", false, true},        {"", false, true},
      {"1.7.0", true, false},         {"latest", true, false},
      {"2.0.0+build.5", false, true},
  };
  for (const Case& c : cases) {
    AppConfig settings;
    if (c.skipped) settings.suppress_version_check = std::set<std::string>{"0.1.0", c.current};
    EXPECT_EQ(update_offered(c.current, settings, "1.6.0"), c.offered) << c.current;
  }
  // An empty set, or one naming other versions, skips nothing.
  AppConfig others;
  others.suppress_version_check = std::set<std::string>{};
  EXPECT_TRUE(update_offered("1.7.0", others, "1.6.0"));
  others.suppress_version_check = std::set<std::string>{"1.7.1", "1.7"};
  EXPECT_TRUE(update_offered("1.7.0", others, "1.6.0"));
}

TEST(UpdateOffer, SkipMakesTheSetWhenAbsentAndAddsOnce) {
  AppConfig settings;
  ASSERT_FALSE(settings.suppress_version_check.has_value());
  skip_version(settings, "1.7.0");
  EXPECT_EQ(settings.suppress_version_check, (std::set<std::string>{"1.7.0"}));
  skip_version(settings, "1.7.0");
  skip_version(settings, "1.8.0");
  EXPECT_EQ(settings.suppress_version_check, (std::set<std::string>{"1.7.0", "1.8.0"}));
}

TEST(UpdateOffer, BoundedTextCutsBetweenCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::string shown;
  };
  const Case cases[] = {
      {"1.7.0", 64, "1.7.0"},
      {"", 4, ""},
      {"abcdef", 6, "abcdef"},
      {"abcdefg", 6, "abcdef\u2026"},
      // "é" is two bytes: a bound inside it drops it whole.
      {"ab\u00e9cd", 3, "ab\u2026"},
      {"ab\u00e9cd", 4, "ab\u00e9\u2026"},
      // Broken bytes are shown as the replacement character, never passed on.
      {"a\xff"
       "b",
       10,
       "a\uFFFD"
       "b"},
      // A format directive is just text.
      {"%s%n%d", 64, "%s%n%d"},
  };
  for (const Case& c : cases) EXPECT_EQ(bounded_text(c.text, c.max), c.shown) << c.text;
  const std::string huge(1 << 20, 'x');
  EXPECT_EQ(bounded_text(huge, kReplyMessageShownBytes),
            std::string(kReplyMessageShownBytes, 'x') + "\u2026");
}

}  // namespace update_offer_test
}  // namespace quorvil
