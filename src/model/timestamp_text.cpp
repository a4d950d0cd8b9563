/*
 * Tests the nanoseconds for divisibility, coarsest unit first: 120'000'000 gives 3 digits, 1'500
 * gives 9.
 */
#include "model/timestamp_text.h"

namespace quorvil {

std::string timestamp_text(const DateTime& time) {
  const uint32_t ns = time.nanosecond;
  const int digits = ns == 0 ? 0 : ns % 1'000'000 == 0 ? 3 : ns % 1'000 == 0 ? 6 : 9;
  return format_datetime(time, digits) + " UTC";
}

}  // namespace quorvil
