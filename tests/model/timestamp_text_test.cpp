/*
 * Checks how a moment is written as text: at() parses an RFC 3339 string, and timestamp_text()
 * must give the UTC date and time with no fraction or one of 3, 6 or 9 digits.
 */
#include "model/timestamp_text.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace timestamp_text_test {

DateTime at(const char* rfc3339) {
  // A failed parse is reported with its input, and the default value lets the remaining cases run.
  auto t = parse_rfc3339(rfc3339);
  EXPECT_TRUE(t.has_value()) << rfc3339;
  return t.value_or(DateTime{});
}

TEST(TimestampText, UtcWithTheFewestFractionDigitsThatHoldTheValue) {
  // Offsets are removed first: 00:30 at +01:00 becomes 23:30 of the previous day and year.
  const std::pair<const char*, const char*> cases[] = {
      {"2024-03-05T14:07:09Z", "2024-03-05 14:07:09 UTC"},
      {"2024-03-05T14:07:09.120Z", "2024-03-05 14:07:09.120 UTC"},
      {"2024-03-05T14:07:09.001Z", "2024-03-05 14:07:09.001 UTC"},
      {"2024-03-05T14:07:09.0015Z", "2024-03-05 14:07:09.001500 UTC"},
      {"2024-03-05T14:07:09.000001Z", "2024-03-05 14:07:09.000001 UTC"},
      {"2024-03-05T14:07:09.000000123Z", "2024-03-05 14:07:09.000000123 UTC"},
      {"2024-03-05T14:07:09.999999999Z", "2024-03-05 14:07:09.999999999 UTC"},
      {"2024-03-05T14:07:09+02:00", "2024-03-05 12:07:09 UTC"},
      {"2024-01-01T00:30:00.5+01:00", "2023-12-31 23:30:00.500 UTC"},
      {"0000-01-01T00:00:00Z", "0000-01-01 00:00:00 UTC"},
      {"9999-12-31T23:59:59.9Z", "9999-12-31 23:59:59.900 UTC"},
  };
  for (const auto& [rfc, text] : cases) EXPECT_EQ(timestamp_text(at(rfc)), text) << rfc;
}

}  // namespace timestamp_text_test
}  // namespace quorvil
