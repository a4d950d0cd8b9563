// The body of a pod listing as the API server sends it, for the fake server's
// routes.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <vector>

namespace quorvil::testing {

// A PodList of running pods named `names` in namespace `ns`, each with one
// container "app"; `created_at` (RFC 3339) as every pod's creation time when given.
inline std::string pod_list_json(const std::string& ns, const std::vector<std::string>& names,
                                 const std::optional<std::string>& created_at = std::nullopt) {
  nlohmann::json items = nlohmann::json::array();
  for (const auto& n : names) {
    nlohmann::json metadata = {{"name", n}, {"namespace", ns}};
    if (created_at) metadata["creationTimestamp"] = *created_at;
    items.push_back({{"metadata", metadata},
                     {"spec", {{"containers", {{{"name", "app"}}}}}},
                     {"status", {{"phase", "Running"}}}});
  }
  return nlohmann::json{{"kind", "PodList"}, {"items", items}}.dump();
}

}  // namespace quorvil::testing
