// Random UUIDs (version 4) and their text forms.
#pragma once

#include <boost/uuid/uuid.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorvil {

using Uuid = boost::uuids::uuid;

// Where new ids come from. Production code passes new_uuid_v4; tests pass a
// source of fixed ids so that outputs can be compared byte for byte.
using UuidSource = std::function<Uuid()>;

// A new random UUID version 4 from the system's entropy source. Safe from any
// thread (one generator per thread).
Uuid new_uuid_v4();

// 36 characters: lower-case hexadecimal in groups of 8, 4, 4, 4 and 12 joined by "-".
std::string uuid_text(const Uuid& id);

// Reads the hyphenated form, 32 digits without hyphens, the hyphenated form in
// braces and the hyphenated form after "urn:uuid:"; digits in either case.
// Anything else is nullopt.
std::optional<Uuid> parse_uuid(std::string_view text);

}  // namespace quorvil
