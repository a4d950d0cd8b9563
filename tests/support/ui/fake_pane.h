// A pane for tests of trees and panels: a title, a line of text as its body,
// an optional tooltip, and a journal of its on_close calls and its end.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/log_tab.h"
#include "ui/pane.h"
#include "ui/widgets.h"

namespace quorvil::testing {

// What happened to the panes of a test, in order: "close:<title>", "drop:<title>".
struct PaneJournal {
  std::vector<std::string> events;
};

class FakePane : public Pane {
 public:
  FakePane(std::string title, std::shared_ptr<PaneJournal> journal = nullptr)
      : title_(std::move(title)), journal_(std::move(journal)) {}
  ~FakePane() override {
    if (journal_) journal_->events.push_back("drop:" + title_);
  }

  void ui(const PaneArea& area, AppContext&) override {
    last_area = area;
    ++frames_drawn;
    ui::text("body of " + title_);
  }
  std::string title() override { return title_; }
  std::optional<ui::RichText> hover_text(const PaneArea&) override { return tooltip; }
  void on_close(AppContext&) override {
    if (journal_) journal_->events.push_back("close:" + title_);
  }

  std::optional<ui::RichText> tooltip;
  PaneArea last_area{};
  int frames_drawn = 0;

 private:
  std::string title_;
  std::shared_ptr<PaneJournal> journal_;
};

// A log tab that records how it was started: "file:<path>" or "pods:<names>",
// with the default searches it was given.
class FakeLogTab final : public LogTab {
 public:
  explicit FakeLogTab(std::shared_ptr<PaneJournal> journal) : journal_(std::move(journal)) {}
  ~FakeLogTab() override { journal_->events.push_back("drop:" + title_); }

  void ui(const PaneArea&, AppContext&) override { ui::text("tab " + title_); }
  std::string title() override { return title_; }
  void on_close(AppContext&) override { journal_->events.push_back("close:" + title_); }

  void open_file(const std::string& path, const std::vector<SavedSearch>& defaults,
                 AppContext&) override {
    title_ = "file:" + path;
    default_searches = defaults;
    journal_->events.push_back("open:" + title_);
  }
  void open_pods(const LoadPodsData& data, const std::vector<SavedSearch>& defaults,
                 AppContext&) override {
    title_ = "pods:";
    for (const auto& p : data.pods) title_ += p.name + ",";
    default_searches = defaults;
    journal_->events.push_back("open:" + title_);
  }

  std::vector<SavedSearch> default_searches;

 private:
  std::shared_ptr<PaneJournal> journal_;
  std::string title_ = "new";
};

}  // namespace quorvil::testing
