#include "view/text_case.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace {

TEST(LowerCase, WholeTextsByUnicodeRules) {
  const std::pair<const char*, const char*> cases[] = {
      {"", ""},
      {"Api-Server-7", "api-server-7"},
      {"\xC3\x84RGER", "\xC3\xA4rger"},  // ÄRGER
      {"\xCE\xA9MEGA", "\xCF\x89mega"},  // ΩMEGA
      {"I", "i"},                        // no Turkish dotless i
      {"a\xFF"
       "b",
       "a\xEF\xBF\xBD"
       "b"},  // a byte that is not UTF-8
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(lower_case(text), want) << text;
}

}  // namespace
}  // namespace quorvil
