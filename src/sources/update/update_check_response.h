// The maker's web service's answer to an update check.
#pragma once

#include <optional>
#include <string>

namespace quorvil {

struct UpdateCheckResponse {
  std::string current;             // the newest version the service offers
  std::optional<std::string> msg;  // a message from the service, when it sent one

  bool operator==(const UpdateCheckResponse&) const = default;
};

}  // namespace quorvil
