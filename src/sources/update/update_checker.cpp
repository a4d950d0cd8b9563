/*
 * Creates the HTTP engine that the checker owns and starts each update check on the borrowed
 * runtime, with a freshly built target.
 */
#include "sources/update/update_checker.h"

#include <exception>
#include <utility>

#include "core/runtime.h"
#include "sources/http/http_engine.h"
#include "sources/update/update_check.h"

namespace quorvil {

Result<std::unique_ptr<UpdateChecker>> UpdateChecker::create(Runtime& runtime) {
  try {
    // The constructor is private, so std::make_unique could not call it.
    return std::unique_ptr<UpdateChecker>(
        new UpdateChecker(runtime, std::make_unique<HttpEngine>()));
  } catch (const std::exception& e) {
    // The engine's driver thread could not be started.
    return Error("Could not create the HTTP engine", Error(e.what()));
  }
}

UpdateChecker::UpdateChecker(Runtime& runtime, std::unique_ptr<HttpEngine> engine)
    : runtime_(runtime), engine_(std::move(engine)) {}

// Defined here because destroying engine_ needs the complete HttpEngine, which the header only
// declares.
UpdateChecker::~UpdateChecker() = default;

Promise<Result<UpdateCheckResponse>> UpdateChecker::check_for_update(
    OnUpdate on_update, std::optional<Uuid> device_id) {
  return spawn_update_check(runtime_, UpdateCheckTarget::built_in(engine_->handle()),
                            std::move(on_update), device_id);
}

}  // namespace quorvil
