/*
 * Reads the demo switch and builds the chosen service with both helpers on its runtime, passing on
 * the first error met.
 */
#include "app/log_source.h"

#include <cstdlib>
#include <utility>

#include "model/utf8_repair.h"
#include "sources/demo/demo_svc.h"
#include "sources/kube/kube_svc.h"

namespace quorvil {

bool demo_requested() {
  const char* value = std::getenv("QUORVIL_DEMO");
  return value != nullptr && !first_invalid_utf8_offset(value).has_value();
}

namespace {

template <typename Service>
Result<LogSources> around(Result<std::unique_ptr<Service>> made) {
  if (!made) return made.error();
  // Taken before `made` is moved from below; that move hands over only the pointer, so the
  // reference stays good.
  Runtime& runtime = (*made)->runtime();
  auto updates = UpdateChecker::create(runtime);
  // `made` still owns the service here, so this return destroys it.
  if (!updates) return updates.error();
  LogSources sources;
  sources.service = std::move(made).value();
  sources.files = std::make_unique<LogFileService>(runtime);
  sources.updates = std::move(updates).value();
  return sources;
}

}  // namespace

Result<LogSources> make_log_sources(bool demo) {
  if (demo) return around(DemoService::create());
  return around(KubeService::create());
}

}  // namespace quorvil
