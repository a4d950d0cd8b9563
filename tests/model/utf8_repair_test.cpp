#include "model/utf8_repair.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace utf8_repair_test {

constexpr const char* kR = "\xEF\xBF\xBD";

TEST(RepairUtf8, ReplacesEachMaximalIllFormedSubpart) {
  struct Case {
    std::string in;
    std::string out;
  };
  const std::string r = kR;
  const std::vector<Case> cases = {
      {"plain ascii text of some length", "plain ascii text of some length"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"a\xFF"
       "b",
       "a" + r + "b"},              // never a lead byte
      {"\xC0\xAF", r + r},          // overlong lead
      {"\xE0\x80\x80", r + r + r},  // E0 needs A0..BF next
      {"\xE1\x80"
       "A",
       r + "A"},                            // truncated three-byte sequence
      {"\xED\xA0\x80", r + r + r},          // a surrogate
      {"\xF4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xF0\x9F\x98", r},                  // truncated at the end
      {"latin-1 \xE9t\xE9 words here", "latin-1 " + r + "t" + r + " words here"},
      {std::string("nul\0byte", 8), std::string("nul\0byte", 8)},
  };
  for (const Case& c : cases) {
    std::string text = c.in;
    const bool changed = repair_utf8(text);
    EXPECT_EQ(text, c.out);
    EXPECT_EQ(changed, c.in != c.out);
    EXPECT_FALSE(first_invalid_utf8_offset(text).has_value());
  }
}

TEST(RepairUtf8, FindsTheFirstInvalidByteBehindALongAsciiRun) {
  std::string text(1000, 'x');
  EXPECT_FALSE(first_invalid_utf8_offset(text).has_value());
  text[997] = '\x80';
  EXPECT_EQ(first_invalid_utf8_offset(text), 997u);
}

}  // namespace utf8_repair_test
}  // namespace quorvil
