// How a line's timestamp reads wherever the program shows or writes it: the table's
// Timestamp cell, the details block and saved log files.
#pragma once

#include <string>

#include "model/date_time.h"

namespace quorvil {

// "2024-03-05 14:07:09.120 UTC": date and time in UTC, a fraction of 3, 6 or 9 digits
// (the fewest that hold the value exactly; none on a whole second), then " UTC".
std::string timestamp_text(const DateTime& time);

}  // namespace quorvil
