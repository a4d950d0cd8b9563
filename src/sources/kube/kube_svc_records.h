// How the Kubernetes service makes its listings' rows from API objects.
#pragma once

#include <nlohmann/json.hpp>

#include <string>

#include "sources/source_records.h"

namespace quorvil {

// From a pod's optional status object: its exact phase text, else Unknown.
PodState pod_state_from_phase(const nlohmann::json* status);

// metadata.name, else metadata.generateName, else "".
std::string name_of_object(const nlohmann::json& object);

PodData pod_data_from_object(const nlohmann::json& pod);

}  // namespace quorvil
