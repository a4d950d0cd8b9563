// Index: open_log_file, check_for_update.
//
// Opening saved files and the update check join the service here; until they
// do, both answer with an error and start nothing.
#include "sources/kube_svc.h"
#include "sources/update_check_response.h"

namespace quorvil {
namespace {

constexpr const char* kNotAvailableText = "not available";

}  // namespace

Result<LogStream> KubeService::open_log_file(std::vector<SavedSearch> /*default_searches*/, OnUpdate /*on_update*/,
                                             const std::string& /*path*/, SeparatorType /*separator_type*/,
                                             std::uint8_t /*separator_count*/) {
  return Error(kNotAvailableText);
}

Promise<Result<UpdateCheckResponse>> KubeService::check_for_update(OnUpdate /*on_update*/,
                                                                   std::optional<Uuid> /*device_id*/) {
  auto [tx, rx] = make_oneshot<Result<UpdateCheckResponse>>();
  tx.send(Error(kNotAvailableText));
  return std::move(rx);
}

}  // namespace quorvil
