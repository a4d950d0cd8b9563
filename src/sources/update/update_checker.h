// The update check's owner: the application holds one for the run, apart from
// the log source, so that no source carries an HTTP client only to ask the
// maker's web service for the newest version.
//
// Index: UpdateCheckService, UpdateChecker.
//
// Called on the UI thread; results arrive as one-shot promises that the UI
// polls once per frame without blocking. The header declares no Asio type.
#pragma once

#include <memory>
#include <optional>

#include "core/oneshot.h"
#include "core/result.h"
#include "core/uuid.h"
#include "sources/log_stream.h"
#include "sources/update/update_check_response.h"

namespace quorvil {

class HttpEngine;
class Runtime;

// [SECTION] UpdateCheckService

class UpdateCheckService {
 public:
  virtual ~UpdateCheckService() = default;

  virtual Promise<Result<UpdateCheckResponse>> check_for_update(OnUpdate on_update,
                                                                std::optional<Uuid> device_id) = 0;
};

// [SECTION] UpdateChecker

// Sends checks through an HTTP engine of its own (one driver thread) and runs
// them on a runtime it borrows (the log source's). The runtime must outlive the
// checker: destroying the checker ends a pending check with an error, which the
// engine completes into the runtime.
class UpdateChecker final : public UpdateCheckService {
 public:
  // The checker, or "Could not create the HTTP engine" when the engine's
  // thread cannot be started.
  static Result<std::unique_ptr<UpdateChecker>> create(Runtime& runtime);
  ~UpdateChecker() override;
  UpdateChecker(const UpdateChecker&) = delete;
  UpdateChecker& operator=(const UpdateChecker&) = delete;

  Promise<Result<UpdateCheckResponse>> check_for_update(OnUpdate on_update,
                                                        std::optional<Uuid> device_id) override;

 private:
  UpdateChecker(Runtime& runtime, std::unique_ptr<HttpEngine> engine);

  Runtime& runtime_;
  std::unique_ptr<HttpEngine> engine_;
};

}  // namespace quorvil
