/*
 * Turns JSON objects from the API into plain rows, taking missing or mistyped members as absent
 * instead of failing. The small lookups pass null pointers along, so a chain such as pod,
 * metadata, name needs no checks between its steps.
 */
#include "sources/kube/kube_svc_records.h"

#include "sources/kube/text_codec.h"

namespace quorvil {
namespace {

// JSON null counts as missing. The pointer refers into `obj` and lives no longer than it.
const nlohmann::json* member(const nlohmann::json* obj, const char* key) {
  if (obj == nullptr || !obj->is_object()) return nullptr;
  const auto it = obj->find(key);
  return it == obj->end() || it->is_null() ? nullptr : &*it;
}

std::optional<std::string> text_member(const nlohmann::json* obj, const char* key) {
  const nlohmann::json* v = member(obj, key);
  if (v == nullptr || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

// A container without a name still adds an entry, "".
void append_container_names(const nlohmann::json* list, std::vector<std::string>& out) {
  if (list == nullptr || !list->is_array()) return;
  for (const auto& c : *list) out.push_back(text_member(&c, "name").value_or(""));
}

}  // namespace

// The match is exact, so "running" gives Unknown, as does a null status.
PodState pod_state_from_phase(const nlohmann::json* status) {
  const std::string phase = text_member(status, "phase").value_or("Unknown");
  if (phase == "Pending") return PodState::Pending;
  if (phase == "Running") return PodState::Running;
  if (phase == "Succeeded") return PodState::Succeeded;
  if (phase == "Failed") return PodState::Failed;
  return PodState::Unknown;
}

// generateName serves only when name is absent; an empty name is returned as it is.
std::string name_of_object(const nlohmann::json& object) {
  const nlohmann::json* metadata = member(&object, "metadata");
  if (auto name = text_member(metadata, "name")) return *name;
  return text_member(metadata, "generateName").value_or("");
}

PodData pod_data_from_object(const nlohmann::json& pod) {
  PodData row;
  const nlohmann::json* metadata = member(&pod, "metadata");
  row.name = name_of_object(pod);
  row.namespace_name = text_member(metadata, "namespace").value_or("");
  if (auto created = text_member(metadata, "creationTimestamp"))
    row.created_at = parse_rfc3339_time(*created);
  const nlohmann::json* spec = member(&pod, "spec");
  // Init containers come first: init "setup" and main "app" give setup, app.
  append_container_names(member(spec, "initContainers"), row.containers);
  append_container_names(member(spec, "containers"), row.containers);
  row.state = pod_state_from_phase(member(&pod, "status"));
  return row;
}

}  // namespace quorvil
