// The log source of the run (the demo cluster or the user's Kubernetes
// clusters) and the two services that stand beside it: opening files and the
// update check.
#pragma once

#include <memory>

#include "core/result.h"
#include "sources/files/log_file_service.h"
#include "sources/log_service.h"
#include "sources/update/update_checker.h"

namespace quorvil {

// QUORVIL_DEMO holds any valid text, an empty one included.
bool demo_requested();

// What the application holds for the run. The file opener and the update
// checker run their tasks on the source's runtime, so the members go in the
// reverse of their order: both before the source.
struct LogSources {
  std::unique_ptr<LogService> service;
  std::unique_ptr<FileOpener> files;
  std::unique_ptr<UpdateCheckService> updates;
};

// The demo service or the Kubernetes one, each with its own runtime, and the
// file opener and update checker on that runtime: a run has one runtime. An
// error when the runtime or the update checker's HTTP engine cannot be built.
Result<LogSources> make_log_sources(bool demo);

}  // namespace quorvil
