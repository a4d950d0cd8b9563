// The application's log source, file opener and update checker, all fakes that
// answer from one state.
#pragma once

#include <memory>

#include "app/log_source.h"
#include "support/fake_log_service.h"

namespace quorvil::testing {

inline LogSources fake_log_sources(
    std::shared_ptr<FakeLogServiceState> state = std::make_shared<FakeLogServiceState>()) {
  LogSources sources;
  sources.service = std::make_unique<FakeLogService>(state);
  sources.files = std::make_unique<FakeFileOpener>(state);
  sources.updates = std::make_unique<FakeUpdateChecker>(state);
  return sources;
}

}  // namespace quorvil::testing
