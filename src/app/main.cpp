// The program's entry: per-user folders, the log file, the window, the
// application, the frame loop.
//
// Index: main.
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/app_parts.h"
#include "app/app_window.h"
#include "app/log_source.h"
#include "app/log_viewer_app.h"
#include "app/window_icon.h"
#include "core/logging.h"
#include "platform/dialogs.h"
#include "platform/folders.h"
#include "platform/storage_file.h"

using namespace quorvil;

namespace {

constexpr const char* kLog = "quorvil";

}  // namespace

// [SECTION] main

int main(int argc, char** argv) {
  // The log ends last, after the storage's final write has been recorded:
  // its flushing thread is joined and the last records reach the file.
  struct LogShutdown {
    LogShutdown() = default;
    LogShutdown(const LogShutdown&) = delete;
    LogShutdown& operator=(const LogShutdown&) = delete;
    ~LogShutdown() { logging::shutdown(); }
  } log_shutdown;

  // Folders and the log file; without them the program runs on without a log.
  auto dirs = project_dirs();
  if (!dirs) {
    std::fprintf(stderr, "Failed to init logger: %s\n", dirs.error().message().c_str());
  } else if (auto log = logging::init_log_file(dirs->logs_dir().string()); !log) {
    std::fprintf(stderr, "Failed to init logger: %s\n", log.error().full_text().c_str());
  }

  auto icon = decode_window_icon();
  if (!icon) {
    QLOG_ERROR(kLog, "Failed to load app icon");
    std::fprintf(stderr, "Failed to load app icon\n");
    return EXIT_FAILURE;
  }

  // The storage outlives the window and the application: its destructor
  // writes what the last save handed it.
  std::unique_ptr<StorageFile> storage;
  if (dirs) {
    if (auto opened = StorageFile::open(dirs->storage_file())) {
      storage = std::move(opened).value();
    } else {
      QLOG_WARN(kLog, "Settings will not be kept: {}", opened.error().full_text());
    }
  }

  WindowOptions options;
  options.icon = std::move(icon).value();
  if (storage) {
    if (auto text = storage->get_string(kWindowGeometryKey))
      options.restore = parse_window_geometry(*text);
  }
  options_from_environment(options);
  auto window = AppWindow::create(options);
  if (!window) {
    QLOG_ERROR(kLog, "Failed to run: {}", window.error().full_text());
    return EXIT_FAILURE;
  }

  AppStartup startup;
  startup.storage = storage.get();
  for (int i = 1; i < argc; ++i) startup.args.emplace_back(argv[i]);
  startup.demo = demo_requested();
  startup.make_service = make_log_sources;
  startup.dialogs = std::make_shared<NativeFileDialogs>();
  startup.parts = default_app_parts();

  {
    auto app = LogViewerApp::create((*window)->host(), std::move(startup));
    if (!app) {
      QLOG_ERROR(kLog, "{}", app.error().full_text());
      std::fprintf(stderr, "%s\n", app.error().full_text().c_str());
      return EXIT_FAILURE;
    }
    LogViewerApp& a = **app;
    (*window)->run([&](ui::UiHost& host) { a.update(host); },
                   [&] {
                     if (!storage) return;
                     a.save(*storage);
                     (*window)->store_geometry(*storage);
                     storage->flush();
                   });
    // The application goes here: its tabs and streams, then the log source.
  }
  return EXIT_SUCCESS;
}
