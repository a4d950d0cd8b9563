// The window's file work that outlives a frame: the open and save dialogs and
// the saves under way.
//
// Index: DialogAnswer, FileTasks.
//
// A dialog helper (zenity, kdialog) waits for the user, so it runs on a thread
// of its own and the window goes on drawing, following its tabs and showing its
// toasts meanwhile; its answer arrives in a one-shot promise that the asker
// polls once per frame. Without a helper the window draws a dialog of its own.
// One dialog at a time: asking while one is open is refused with a toast. An
// answer whose asker has gone (a tab closed while its save dialog was open) is
// dropped. Saves are written on the log source's pool for blocking calls; when
// FileTasks goes, at the program's end, a helper's dialog still open is closed
// and its thread joined, and every running save is waited for.
#pragma once

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "core/oneshot.h"
#include "platform/dialogs.h"
#include "sources/files/save_log_data_view.h"
#include "ui/repaint.h"
#include "view/file_browser.h"
#include "view/toast_list.h"

namespace quorvil::ui {

// [SECTION] DialogAnswer

// The chosen file, or none when the user cancelled.
using DialogAnswer = OneshotReceiver<std::optional<std::filesystem::path>>;

// [SECTION] FileTasks

class FileTasks {
 public:
  explicit FileTasks(std::shared_ptr<RepaintSignal> repaint);
  ~FileTasks();
  FileTasks(const FileTasks&) = delete;
  FileTasks& operator=(const FileTasks&) = delete;

  // Shows the open or save dialog: the helper's when `native` can show one,
  // else the window's own. None, with an information toast, while a dialog is
  // open already.
  std::optional<DialogAnswer> ask(DialogKind kind, std::vector<FileFilter> filters,
                                  std::shared_ptr<FileDialogs> native, ToastList& toasts);
  bool dialog_open() const;

  // Keeps a started save until it ends; then "Saved N lines to PATH" or the
  // error becomes a toast.
  void keep_save(SaveWorker worker);
  std::size_t running_saves() const { return saves_.size(); }
  // Wakes the window: for a worker that ends while nothing else draws.
  std::function<void()> wake() const;

  // UI thread, once per frame: draws the in-window dialog, joins an ended
  // helper thread and turns ended saves into toasts.
  void frame(ToastList& toasts);

 private:
  void draw_browser();
  void finish_browser(std::optional<std::filesystem::path> path);

  std::shared_ptr<RepaintSignal> repaint_;
  // The helper's dialog.
  std::shared_ptr<FileDialogs> native_;
  std::jthread native_thread_;
  std::shared_ptr<std::atomic<bool>> native_done_;
  // The in-window dialog, its answer's sender and its overwrite question.
  std::optional<FileBrowser> browser_;
  OneshotSender<std::optional<std::filesystem::path>> browser_answer_;
  bool browser_focus_ = false;
  bool ask_overwrite_ = false;
  // Where the in-window dialog opens next: the folder of the last file chosen.
  std::optional<std::filesystem::path> last_folder_;

  std::vector<SaveWorker> saves_;
};

}  // namespace quorvil::ui
