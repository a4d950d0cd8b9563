// Index: FileTasks, the in-window dialog.
#include "ui/file_tasks.h"

#include <GLFW/glfw3.h>
#include <imgui.h>
#include <imgui_stdlib.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <system_error>
#include <utility>

#include "core/logging.h"
#include "ui/imgui_guard.h"
#include "ui/style.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace {

namespace fs = std::filesystem;

constexpr const char* kLog = "quorvil::file_dialogs";
constexpr float kBrowserWidth = 640.0f;
constexpr float kBrowserHeight = 420.0f;
constexpr ImU32 kErrorText = IM_COL32(200, 40, 40, 255);

std::optional<fs::path> home_folder() {
  // An empty HOME counts as unset, so the path returned is not an empty one.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') {
    return fs::path(home);
  }
  return std::nullopt;
}

fs::path start_folder() {
  std::error_code ec;
  // The error_code overload does not throw when the working directory is gone or unreadable; the
  // home folder and then "/" take its place.
  fs::path here = fs::current_path(ec);
  if (!ec) return here;
  return home_folder().value_or(fs::path("/"));
}

}  // namespace

// [SECTION] FileTasks

FileTasks::FileTasks(std::shared_ptr<RepaintSignal> repaint) : repaint_(std::move(repaint)) {}

FileTasks::~FileTasks() {
  // The helper waits for the user, who has left: close it so the join is short.
  if (native_thread_.joinable() && native_) native_->cancel();
  if (native_thread_.joinable()) native_thread_.join();
  // The outcome is the writer's last step on the file: once it is there the
  // file is whole and in place.
  for (SaveWorker& save : saves_) {
    // A save that has ended already is passed over without a log line.
    if (save.outcome.valid() &&
        save.outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      QLOG_INFO(kLog, "Waiting for the save to {} to end", save.path.string());
      save.outcome.wait();
    }
  }
}

std::function<void()> FileTasks::wake() const {
  // The closure holds its own share of the signal and not `this`, so a worker can call it from its
  // thread whatever becomes of this object.
  return [repaint = repaint_] {
    if (repaint) repaint->request();
  };
}

bool FileTasks::dialog_open() const {
  // A null flag means no helper, false a helper still waiting, true one that has ended but that
  // frame() has not joined yet, which counts as closed.
  return browser_.has_value() || (native_done_ && !native_done_->load(std::memory_order_acquire));
}

std::optional<DialogAnswer> FileTasks::ask(DialogKind kind, std::vector<FileFilter> filters,
                                           std::shared_ptr<FileDialogs> native, ToastList& toasts) {
  if (dialog_open()) {
    // A second helper dialog would stack up behind the first; the window's own
    // dialog is brought to the front instead of being opened twice.
    browser_focus_ = browser_.has_value();
    toasts.info("A file dialog is open already");
    return std::nullopt;
  }
  auto [sender, receiver] = make_oneshot<std::optional<fs::path>>();
  if (native && native->available()) {
    if (native_thread_.joinable()) native_thread_.join();  // ended: dialog_open() said so
    native_ = native;
    // A fresh flag for each dialog, shared with the thread; `native_` keeps a second share of the
    // helper so that the destructor can cancel it.
    native_done_ = std::make_shared<std::atomic<bool>>(false);
    try {
      native_thread_ =
          std::jthread([native = std::move(native), kind, filters = std::move(filters),
                        sender = std::move(sender), done = native_done_, wake = wake()]() mutable {
            std::optional<fs::path> path =
                kind == DialogKind::Save ? native->save_file(filters) : native->open_file(filters);
            // The order matters: the answer is sent before the flag is set, so it is there once
            // the UI thread reads true, and the wake comes last so that the frame it causes finds
            // both.
            if (!sender.send(std::move(path))) {
              QLOG_DEBUG(kLog, "The file dialog's answer is dropped: nobody waits for it any more");
            }
            done->store(true, std::memory_order_release);
            wake();
          });
    } catch (const std::system_error& e) {
      QLOG_ERROR(kLog, "The file dialog could not be started: {}", e.what());
      toasts.error("The file dialog could not be started");
      // With the flag left at false, dialog_open() would go on reporting a dialog and every later
      // ask() would be refused.
      native_done_.reset();
      native_.reset();
      return std::nullopt;
    }
    return std::move(receiver);
  }
  browser_.emplace(kind == DialogKind::Save ? FileBrowser::Mode::Save : FileBrowser::Mode::Open,
                   last_folder_.value_or(start_folder()), home_folder());
  browser_answer_ = std::move(sender);
  browser_focus_ = true;
  // frame() drops a browser whose asker went without clearing this, so a new dialog could
  // otherwise start with the old one's overwrite question.
  ask_overwrite_ = false;
  return std::move(receiver);
}

void FileTasks::keep_save(SaveWorker worker) {
  // The outcome must be valid, since frame() polls it without checking.
  saves_.push_back(std::move(worker));
}

void FileTasks::frame(ToastList& toasts) {
  if (native_done_ && native_done_->load(std::memory_order_acquire)) {
    // The flag is set near the very end of the thread's work, so this join hardly holds up the
    // frame.
    if (native_thread_.joinable()) native_thread_.join();
    native_done_.reset();
    native_.reset();
  }
  if (browser_ && browser_answer_.is_closed()) {
    // The asker went (its tab was closed): the question has nobody to answer.
    browser_.reset();
  }
  if (browser_) draw_browser();

  for (auto it = saves_.begin(); it != saves_.end();) {
    if (it->outcome.wait_for(std::chrono::seconds(0)) != std::future_status::ready) {
      ++it;
      continue;
    }
    // get() uses the future up, so the entry has to leave the list in this same pass.
    Result<std::size_t> outcome = it->outcome.get();
    if (outcome) {
      toasts.success("Saved " + std::to_string(*outcome) + " lines to " + it->path.string());
    } else {
      toasts.error("Could not save " + it->path.string() + ": " + outcome.error().message());
    }
    it = saves_.erase(it);
  }
}

// [SECTION] the in-window dialog

void FileTasks::finish_browser(std::optional<fs::path> path) {
  // Read before the path is moved away below. A cancelled dialog leaves the remembered folder as
  // it was; choosing /var/log/a.txt makes it /var/log.
  if (path) last_folder_ = path->parent_path();
  browser_answer_.send(std::move(path));
  browser_.reset();
  ask_overwrite_ = false;
}

void FileTasks::draw_browser() {
  FileBrowser& browser = *browser_;
  const bool saving = browser.mode() == FileBrowser::Mode::Save;
  const Placement place = centered_rect(kBrowserWidth, kBrowserHeight);
  ImGui::SetNextWindowPos(place.pos, ImGuiCond_Appearing);
  ImGui::SetNextWindowSize(place.size, ImGuiCond_Appearing);
  // Focus is asked for once per request; repeating it each frame would keep the user from working
  // in another window.
  if (std::exchange(browser_focus_, false)) ImGui::SetNextWindowFocus();
  bool open = true;
  // Two levels: the outer one is empty while the dialog goes on, the inner one is empty when the
  // user cancelled and holds the path when a file was chosen.
  std::optional<std::optional<fs::path>> finished;
  {
    // Both titles share the id after "###", so ImGui treats them as one window.
    WindowGuard window(saving ? "Save log###file_dialog" : "Open file###file_dialog", &open,
                       ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings);
    const bool focused = ImGui::IsWindowFocused(ImGuiFocusedFlags_RootAndChildWindows);
    // Keys count only while this dialog has the focus, so Escape meant for another window does not
    // cancel it.
    const bool escape = focused && ImGui::IsKeyPressed(GLFW_KEY_ESCAPE, false);
    if (window && ask_overwrite_) {
      text(browser.pending_overwrite().string() + " exists already. Replace it?");
      const bool enter = focused && ImGui::IsKeyPressed(GLFW_KEY_ENTER, false);
      if (button("Replace") || enter) {
        browser.confirm_overwrite();
        finished.emplace(browser.chosen());
      }
      ImGui::SameLine();
      // Escape here only withdraws the question and returns to the file list; it does not cancel
      // the dialog.
      if (button("Keep it") || escape) ask_overwrite_ = false;
    } else if (window) {
      if (button("Up")) browser.up();
      ImGui::SameLine();
      text(browser.folder().string());
      // Room below the list for the name field, the button row and one line of error text: with 25
      // and 18 pixels for the two heights, 68 are left free.
      const float footer =
          ImGui::GetFrameHeightWithSpacing() * 2 + ImGui::GetTextLineHeightWithSpacing();
      {
        ChildGuard list("entries", {0, -footer}, true);
        // The entries change while they are drawn when a folder is entered.
        std::optional<FolderEntry> picked;
        int i = 0;
        for (const FolderEntry& entry : browser.entries()) {
          IdGuard id(i++);
          const std::string label = entry.is_folder ? entry.name + "/" : entry.name;
          // Only a file whose name equals the typed text is highlighted, never a folder.
          if (selectable(label.c_str(), !entry.is_folder && entry.name == browser.field)) {
            picked = entry;
          }
        }
        if (picked) browser.pick(*picked);
      }
      bool accept = false;
      {
        ItemWidthGuard width(-FLT_MIN);
        if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
        accept = ImGui::InputTextWithHint("##file_name", saving ? "File name" : "File or folder",
                                          &browser.field, ImGuiInputTextFlags_EnterReturnsTrue);
        detail::record("text_field", "File name");
        // Enter leaves the field; keep typing in it after a folder is entered.
        if (accept) ImGui::SetKeyboardFocusHere(-1);
      }
      if (browser.error()) text_colored(kErrorText, *browser.error());
      if (button(saving ? "Save" : "Open")) accept = true;
      ImGui::SameLine();
      // emplace() fills the outer optional with an empty inner one; assigning nullopt would clear
      // the outer one and the dialog would stay open.
      if (button("Cancel") || escape) finished.emplace(std::nullopt);
      // Cancelling wins when both happen in one frame.
      if (accept && !finished) {
        switch (browser.accept()) {
          case FileBrowser::Accept::Stay:
            break;
          case FileBrowser::Accept::Chosen:
            finished.emplace(browser.chosen());
            break;
          case FileBrowser::Accept::AskOverwrite:
            // The question replaces the file list from the next frame on; nothing is answered
            // until it is confirmed.
            ask_overwrite_ = true;
            break;
        }
      }
    }
  }
  // The title bar's close button counts as cancelling, unless a choice was made in the same frame.
  if (!open && !finished) finished.emplace(std::nullopt);
  // Left until the window has ended, because this destroys the browser that `browser` refers to.
  if (finished) finish_browser(std::move(*finished));
}

}  // namespace quorvil::ui
