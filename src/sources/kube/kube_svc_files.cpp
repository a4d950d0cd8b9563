// The two operations that the demo service hands on to its embedded Kubernetes
// service: opening a saved or plain log file as a tab, and the update check.
#include "sources/kube/kube_svc.h"
#include "sources/files/saved_log_open.h"
#include "sources/update/update_check.h"

namespace quorvil {

Result<LogStream> KubeService::open_log_file(std::vector<SavedSearch> default_searches,
                                             OnUpdate on_update, const std::string& path,
                                             SeparatorType separator_type,
                                             std::uint8_t separator_count) {
  return open_saved_log(*runtime_, default_searches, std::move(on_update), path, separator_type,
                        separator_count);
}

Promise<Result<UpdateCheckResponse>> KubeService::check_for_update(OnUpdate on_update,
                                                                   std::optional<Uuid> device_id) {
  return spawn_update_check(*runtime_, UpdateCheckTarget::built_in(engine_->handle()),
                            std::move(on_update), device_id);
}

}  // namespace quorvil
