// A fake dialog helper that stays open until the test answers it: the call that
// shows it blocks (on the window's dialog thread) as zenity does while the user
// looks for a file. Made on the thread that draws the frames, it refuses to be
// shown on that thread: a dialog there would stop every frame until it closes.
#pragma once

#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/dialogs.h"

namespace quorvil::testing {

class GatedDialogs final : public FileDialogs {
 public:
  using Path = std::optional<std::filesystem::path>;

  Path open_file(const std::vector<FileFilter>& filters) override {
    return wait(DialogKind::Open, filters);
  }
  Path save_file(const std::vector<FileFilter>& filters) override {
    return wait(DialogKind::Save, filters);
  }
  void cancel() override {
    std::lock_guard lock(mutex_);
    cancelled_ = true;
    cv_.notify_all();
  }

  // A dialog is open: its call waits for answer().
  bool open() const {
    std::lock_guard lock(mutex_);
    return open_;
  }
  // How many dialogs were shown, and the kind and file types of the last one.
  int shown() const {
    std::lock_guard lock(mutex_);
    return shown_;
  }
  DialogKind last_kind() const {
    std::lock_guard lock(mutex_);
    return last_kind_;
  }
  std::vector<FileFilter> last_filters() const {
    std::lock_guard lock(mutex_);
    return last_filters_;
  }
  bool cancelled() const {
    std::lock_guard lock(mutex_);
    return cancelled_;
  }
  // Closes the open dialog with this answer (none = the user cancelled).
  void answer(Path path) {
    std::lock_guard lock(mutex_);
    answer_.emplace(std::move(path));
    cv_.notify_all();
  }

 private:
  Path wait(DialogKind kind, const std::vector<FileFilter>& filters) {
    if (std::this_thread::get_id() == ui_thread_) {
      ADD_FAILURE() << "the dialog was shown on the thread that draws the frames";
      return std::nullopt;
    }
    std::unique_lock lock(mutex_);
    ++shown_;
    open_ = true;
    last_kind_ = kind;
    last_filters_ = filters;
    cv_.wait(lock, [&] { return answer_.has_value() || cancelled_; });
    open_ = false;
    Path out = cancelled_ ? std::nullopt : std::move(*answer_);
    answer_.reset();
    return out;
  }

  const std::thread::id ui_thread_ = std::this_thread::get_id();
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  std::optional<Path> answer_;
  bool open_ = false;
  bool cancelled_ = false;
  int shown_ = 0;
  DialogKind last_kind_ = DialogKind::Open;
  std::vector<FileFilter> last_filters_;
};

}  // namespace quorvil::testing
