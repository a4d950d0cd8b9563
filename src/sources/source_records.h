// The rows every log source speaks in: the pods and namespaces its listings
// deliver and its streams follow.
#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quorvil {

enum class PodState : std::uint8_t {
  Unknown = 0,
  Pending = 1,
  Running = 2,
  Failed = 3,
  Succeeded = 4
};

// One row of the pod table; a plain value.
struct PodData {
  std::optional<std::chrono::system_clock::time_point>
      created_at;  // metadata.creationTimestamp (UTC)
  std::string name;
  std::string namespace_name;  // the pod's namespace ("namespace" is a C++ keyword)
  bool selected = false;
  std::vector<std::string> containers;  // init containers first, each group in spec order
  PodState state = PodState::Unknown;

  bool operator==(const PodData&) const = default;
};

// One row of the namespace table; a plain value.
struct NamespaceItem {
  std::string display_name;
  std::string name;
  bool selected = false;
  bool is_all = false;

  static NamespaceItem all() { return {"All", "", false, true}; }
  static NamespaceItem of(const std::string& name) { return {name, name, false, false}; }
  bool operator==(const NamespaceItem&) const = default;
};

}  // namespace quorvil
