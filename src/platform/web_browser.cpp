/*
 * Checks an address, then hands a blocking xdg-open job to the caller's work runner. The caller
 * learns only of a refused address or refused work; a failed launch shows up later, in the log.
 */
#include "platform/web_browser.h"

#include <chrono>
#include <string>

#include "core/logging.h"
#include "platform/child_process.h"

namespace quorvil {
namespace {

constexpr const char* kLog = "quorvil::web_browser";
constexpr std::string_view kHttps = "https://";

}  // namespace

bool safe_web_address(std::string_view url) {
  if (!url.starts_with(kHttps)) return false;
  const std::string_view rest = url.substr(kHttps.size());
  if (rest.empty() || rest.front() == '/') return false;  // no host
  for (const char c : url) {
    const auto b = static_cast<unsigned char>(c);
    // Only bytes 0x21 to 0x7E pass, so an accented host name must arrive in its ASCII form.
    if (b <= 0x20 || b >= 0x7F) return false;
  }
  return true;
}

Result<void> open_web_address(std::string_view url, const BlockingWork& run) {
  if (!safe_web_address(url)) return Error("The address is not an HTTPS address");
  // An empty `run` counts as refused work. The job owns a copy of the address because `url` may be
  // gone when it runs.
  const bool taken =
      run && run([address = std::string(url)] {
        ProcessOptions options;
        options.timeout = std::chrono::seconds(60);
        options.max_out = 4096;
        options.max_err = 4096;
        auto out = run_process({"xdg-open", address}, options);
        if (!out) {
          QLOG_WARN(kLog, "The web browser could not be started: {}", out.error().full_text());
        } else if (out->exit_code != 0) {
          QLOG_WARN(kLog, "xdg-open ended with {} {}", out->exit_code, out->err);
        }
      });
  if (!taken) return Error("The web browser could not be started: the program is ending");
  return {};
}

}  // namespace quorvil
