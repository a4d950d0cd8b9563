// Opening a saved or plain log file as a tab, owned apart from the log sources:
// a file tab is the same in demo mode and against a cluster, and needs nothing of
// either but a runtime to run its processor and reader on.
//
// Index: FileOpener, LogFileService.
//
// Called on the UI thread. The header declares no Asio type, so the window's
// code can hold an opener without compiling the runtime.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"
#include "model/config.h"
#include "sources/log_stream.h"

namespace quorvil {

class Runtime;

// [SECTION] FileOpener

class FileOpener {
 public:
  virtual ~FileOpener() = default;

  // Opens a saved or plain log file as a stream; waits at most 100 ms for its header.
  virtual Result<LogStream> open_log_file(std::vector<SavedSearch> default_searches,
                                          OnUpdate on_update, const std::string& path,
                                          SeparatorType separator_type,
                                          std::uint8_t separator_count) = 0;
};

// [SECTION] LogFileService

// Opens files on a runtime it borrows (the log source's): the runtime must
// outlive the service and every stream it opened.
class LogFileService final : public FileOpener {
 public:
  explicit LogFileService(Runtime& runtime) : runtime_(runtime) {}

  Result<LogStream> open_log_file(std::vector<SavedSearch> default_searches, OnUpdate on_update,
                                  const std::string& path, SeparatorType separator_type,
                                  std::uint8_t separator_count) override;

 private:
  Runtime& runtime_;
};

}  // namespace quorvil
