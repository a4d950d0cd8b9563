#include "app/log_source.h"

#include <cstdlib>

#include "model/utf8_repair.h"
#include "sources/demo/demo_svc.h"
#include "sources/kube/kube_svc.h"

namespace quorvil {

bool demo_requested() {
  const char* value = std::getenv("QUORVIL_DEMO");
  return value != nullptr && !first_invalid_utf8_offset(value).has_value();
}

Result<std::unique_ptr<LogService>> make_log_service(bool demo) {
  if (demo) {
    auto svc = DemoService::create();
    if (!svc) return svc.error();
    return std::unique_ptr<LogService>(std::move(svc).value());
  }
  auto svc = KubeService::create();
  if (!svc) return svc.error();
  return std::unique_ptr<LogService>(std::move(svc).value());
}

}  // namespace quorvil
