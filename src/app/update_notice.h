// The update notice: a small window that offers a newer version reported by
// the start-up update check, once per run, with "Skip this version" (for good)
// and "Remind me later" (until the next start). Also the polled result of an
// update check, which the About window shares.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "core/oneshot.h"
#include "core/result.h"
#include "model/config.h"
#include "sources/update/update_check_response.h"

namespace quorvil {

// An update check's promise, polled once per frame without waiting. The
// reply, once it came, stays for the rest of the run; an error is dropped
// (nothing is shown or logged for it).
class UpdateCheckResult {
 public:
  UpdateCheckResult() = default;
  explicit UpdateCheckResult(Promise<Result<UpdateCheckResponse>> promise)
      : promise_(std::move(promise)), started_(true) {}

  // A check was started.
  bool started() const { return started_; }
  // The reply; null while the check runs, after it failed, or without a check.
  const UpdateCheckResponse* reply();

 private:
  Promise<Result<UpdateCheckResponse>> promise_;
  std::optional<UpdateCheckResponse> reply_;
  bool started_ = false;
  bool finished_ = false;
};

// The notice's state in LogViewerApp.
struct UpdateNotifier {
  UpdateCheckResult update_check;
  bool open = true;  // false once closed: not shown again in this run
};

// Draws "New version available" while the reply offers a version newer than
// `own_version` that the user has not skipped and the notice is open. The
// link calls `open_download`; "Skip this version" records the version in
// `settings`.
void draw_update_notice(UpdateNotifier& notifier, AppConfig& settings, std::string_view own_version,
                        const std::function<void()>& open_download);

namespace detail {
// Moves the cursor so that an item `width` pixels wide is centred in the
// window's content region.
void center_next_item(float width);
// A label centred in the window's content region.
void centered_text(std::string_view text);
}  // namespace detail

}  // namespace quorvil
