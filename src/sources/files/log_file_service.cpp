/*
 * Forwards an open request to open_saved_log together with the borrowed runtime; the update
 * callback is moved on, while the default searches are handed over without a move.
 */
#include "sources/files/log_file_service.h"

#include <utility>

#include "core/runtime.h"
#include "sources/files/saved_log_open.h"

namespace quorvil {

Result<LogStream> LogFileService::open_log_file(std::vector<SavedSearch> default_searches,
                                                OnUpdate on_update, const std::string& path,
                                                SeparatorType separator_type,
                                                std::uint8_t separator_count) {
  return open_saved_log(runtime_, default_searches, std::move(on_update), path, separator_type,
                        separator_count);
}

}  // namespace quorvil
