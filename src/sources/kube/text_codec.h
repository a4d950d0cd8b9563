// Text helpers of the Kubernetes client: the encodings a kubeconfig file may
// come in, base64 and RFC 3339 times.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

#include "core/base64.h"
#include "model/date_time.h"

namespace quorvil {

// The file's bytes as UTF-8 text: a UTF-8 byte-order mark is dropped, UTF-16
// (little- or big-endian, told by its mark) is converted, anything else must
// be UTF-8. Errors: "Invalid UTF-8", "Invalid UTF-8 BOM", "Invalid UTF-16 LE",
// "Invalid UTF-16 BE".
Result<std::string> decode_kubeconfig_text(std::string_view bytes);

// Standard base64 as kubeconfig data fields hold it (line breaks allowed); nullopt
// when malformed. Strict decoding and encoding live in core/base64.h.
std::optional<std::string> decode_base64_data(std::string_view text);

// "2024-01-02T03:04:05Z", "2024-01-02T03:04:05.123456+01:00" (also with a
// lower-case "t"/"z" or a space for "T"); nullopt otherwise.
std::optional<std::chrono::system_clock::time_point> parse_rfc3339_time(std::string_view text);

// A path in double quotes with backslashes and quotes escaped, as error texts show it.
std::string quoted_path(std::string_view path);

}  // namespace quorvil
