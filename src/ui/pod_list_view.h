// The lower pane of the side panel, "Pods": the pods of the ticked namespaces as a
// sortable, filtered table of ticks, the history field, and the buttons that order a
// log tab of the ticked pods (LoadSelectedPods).
//
// Index: State.
//
// The pod load is polled once per frame without waiting. Rows are keyed by
// namespace and name and their texts drawn apart from their ids, so pods of one name
// in two namespaces, or names with "##" or "%", each keep a working tick.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ui/pane.h"
#include "ui/polled_promise.h"
#include "ui/since_field.h"
#include "view/pod_list.h"
#include "view/since_duration.h"

namespace quorvil::ui {

class PodListView final : public Pane {
 public:
  using WallClock = std::function<std::chrono::system_clock::time_point()>;

  // `now` gives the time the "Age" column counts from (tests pass their own).
  explicit PodListView(
      AppContext& bus, WallClock now = [] { return std::chrono::system_clock::now(); });

  void ui(const PaneArea& area, AppContext& bus) override;
  std::string title() override { return "Pods"; }
  void on_close(AppContext& bus) override;

  // [SECTION] State

  std::string filter;
  std::optional<std::vector<PodData>> pods_to_load;
  std::optional<std::string> error_text;
  std::optional<std::string> error_reason;  // the failed load's error, shown under error_text
  std::optional<PolledPromise<std::vector<PodData>>> pods_promise;
  Subscription subscription;
  std::int64_t since_seconds = kSinceStart;
  bool sort_ascending = true;
  PodSortColumn sort_column = PodSortColumn::Name;
  PodSelection selection;  // `select_all` and `manual_selection`

  // The list of the finished load; none while it runs, after an error, or without one.
  std::vector<PodData>* take_pod_list();

 private:
  void load_pods_for_selection(AppContext& bus);
  void draw_pod_toolbar(AppContext& bus);
  void load_logs_buttons(AppContext& bus);
  void load_pressed(AppContext& bus, bool previous);
  bool select_and_filter_row();
  // True when a single pod's tick changed.
  bool draw_pods_table(std::vector<PodData>& pods);
  void pod_sort_header(const char* title, PodSortColumn column);

  // The shown rows in their order, kept until what they were made from changes: with
  // thousands of pods, filtering and sorting every frame would cost the frame.
  struct RowsKey {
    const std::vector<PodData>* list = nullptr;
    std::size_t size = 0;
    std::uint64_t load = 0;
    std::string filter;
    PodSortColumn column = PodSortColumn::Name;
    bool ascending = true;
    PodSelection selection;

    bool operator==(const RowsKey&) const = default;
  };
  const std::vector<std::size_t>& shown_rows(std::vector<PodData>& pods);

  WallClock now_;
  SinceField since_field_;
  std::uint64_t loads_ = 0;  // pod loads started, so a new list never reuses old rows
  std::optional<RowsKey> rows_key_;
  std::vector<std::size_t> rows_;
  // The widest age text shown so far, and whether the Age column is to take it.
  float age_width_ = 0;
  bool age_fit_pending_ = false;
};

}  // namespace quorvil::ui
