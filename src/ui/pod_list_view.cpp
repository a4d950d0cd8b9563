// Index: Construction, Frame, Loads, Toolbar, Load buttons, Select-all and filter row, Pod table.
#include "ui/pod_list_view.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <utility>

#include "core/logging.h"
#include "ui/fonts.h"
#include "ui/imgui_guard.h"
#include "ui/side_widgets.h"
#include "ui/style.h"
#include "ui/ui_host.h"
#include "ui/widgets.h"

namespace quorvil::ui {
namespace {

constexpr const char* kLogTarget = "quorvil::pod_list_view";
constexpr float kSinceFieldWidth = 80.0f;  // points
// Errors stay long enough to be read: the reason is often an address.
constexpr auto kErrorToastDuration = std::chrono::seconds(10);
constexpr const char* kTickPodsFirst = "Tick one or more pods in the list first";

ImU32 colour_of(const Rgba& c) {
  return IM_COL32(c.r, c.g, c.b, c.a);
}

}  // namespace

// [SECTION] Construction

PodListView::PodListView(AppContext& bus, WallClock now)
    : subscription(bus.subscribe()), now_(std::move(now)) {}

void PodListView::on_close(AppContext& bus) {
  bus.unsubscribe(subscription.id());
}

std::vector<PodData>* PodListView::take_pod_list() {
  return pods_promise ? pods_promise->value() : nullptr;
}

// [SECTION] Frame

void PodListView::ui(const PaneArea& /*area*/, AppContext& bus) {
  IdGuard id("pod_list_view");
  if (auto message = bus.try_recv(subscription);
      message && std::holds_alternative<msg::NamespacesSelected>(*message)) {
    load_pods_for_selection(bus);
  }

  draw_pod_toolbar(bus);
  ImGui::Dummy({0, pt(4)});
  bool changed = select_and_filter_row();
  ImGui::Separator();

  if (error_text) {
    problem_note(*error_text, error_reason.value_or(std::string()), "Refresh tries again.");
    return;
  }
  if (!bus.selected_namespaces) {
    centered_text("No namespace selected");
    return;
  }
  if (pods_promise) {
    pods_promise->poll();
    if (pods_promise->running()) {
      busy_spinner();
    } else if (const Error* error = pods_promise->error()) {
      // The reason stays on show with the message until Refresh.
      error_text = "Failed to load pods";
      error_reason = error->full_text();
      QLOG_ERROR(kLogTarget, "Failed to load pods: {}", *error_reason);
      bus.toasts.error("Failed to load pods: " + *error_reason, kErrorToastDuration);
    } else if (std::vector<PodData>* pods = pods_promise->value()) {
      if (draw_pods_table(*pods)) {
        pod_ticked_by_hand(selection);
        changed = true;
      }
    }
  }
  if (changed) {
    std::vector<PodData>* pods = take_pod_list();
    pods_to_load = pods != nullptr ? ticked_pods(*pods) : std::nullopt;
  }
}

// [SECTION] Loads

void PodListView::load_pods_for_selection(AppContext& bus) {
  if (!bus.selected_context || !bus.selected_namespaces) return;
  // The earlier promise goes with its result, if it had one.
  ++loads_;
  pods_promise.emplace(
      bus.service->load_pods(*bus.selected_namespaces, *bus.selected_context, bus.proxy_config()));
}

// [SECTION] Toolbar

void PodListView::draw_pod_toolbar(AppContext& bus) {
  if (icon_button(icon::kRefresh, "Refresh")) {
    error_text.reset();
    error_reason.reset();
    load_pods_for_selection(bus);
  }
  ImGui::SameLine();
  // The colour behind text selected in the history field while typing.
  StyleColorGuard selection_fill(ImGuiCol_TextSelectedBg, kAccent);
  since_field_.draw(since_seconds, pt(kSinceFieldWidth), bus.toasts);
  ImGui::SameLine();
  load_logs_buttons(bus);
}

// [SECTION] Load buttons

void PodListView::load_logs_buttons(AppContext& bus) {
  const bool nothing_ticked = !pods_to_load.has_value();
  // A disabled button says nothing by itself: its hover text says what it waits for.
  const auto why_disabled = [nothing_ticked] {
    if (nothing_ticked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
      ImGui::SetTooltip("%s", kTickPodsFirst);
      record_item("tooltip", kTickPodsFirst);
    }
  };
  {
    DisabledGuard disabled(nothing_ticked);
    if (button("Load logs")) load_pressed(bus, false);
  }
  why_disabled();
  ImGui::SameLine();
  {
    DisabledGuard disabled(nothing_ticked);
    if (icon_button(icon::kLoadPrevious, "Load previous logs")) load_pressed(bus, true);
  }
  why_disabled();
}

void PodListView::load_pressed(AppContext& bus, bool previous) {
  std::optional<std::vector<PodData>> pods = std::exchange(pods_to_load, std::nullopt);
  if (pods && bus.selected_context) {
    bus.publish(msg::LoadSelectedPods{
        LoadPodsData{std::move(*pods), since_seconds, *bus.selected_context, previous}});
  }
  clear_ticks_after_load(take_pod_list(), selection);
}

// [SECTION] Select-all and filter row

bool PodListView::select_and_filter_row() {
  bool changed = false;
  if (ImGui::Checkbox("##select_all", &selection.select_all)) {
    select_all_changed(selection);
    changed = true;
  }
  record_item("checkbox", "Select all pods", selection.select_all);
  hover_tooltip("Select all pods");
  ImGui::SameLine();
  if (text_field("##pod_filter", filter, "Filter pods")) changed = true;
  return changed;
}

// [SECTION] Pod table

void PodListView::pod_sort_header(const char* title, PodSortColumn column) {
  IdGuard id(static_cast<int>(column));
  if (frameless_button(title)) click_sort_header(column, sort_column, sort_ascending);
  if (column == sort_column) {
    ImGui::SameLine(0, 0);
    icon_label(sort_ascending ? icon::kSortAscending : icon::kSortDescending);
  }
}

const std::vector<std::size_t>& PodListView::shown_rows(std::vector<PodData>& pods) {
  RowsKey key{&pods, pods.size(), loads_, filter, sort_column, sort_ascending, selection};
  if (rows_key_ != key) {
    // The ticks the box and the filter give only change with the key; a tick by hand
    // changes the selection state, and with it the key.
    rows_ = apply_pod_filter(pods, filter, selection);
    sort_pod_rows(rows_, pods, sort_column, sort_ascending);
    rows_key_ = std::move(key);
  }
  return rows_;
}

bool PodListView::draw_pods_table(std::vector<PodData>& pods) {
  const std::vector<std::size_t>& rows = shown_rows(pods);

  bool ticked_by_hand = false;
  constexpr ImGuiTableFlags kFlags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg |
                                     ImGuiTableFlags_ScrollX | ImGuiTableFlags_ScrollY |
                                     ImGuiTableFlags_SizingFixedFit;
  TableGuard table("##pods", 3, kFlags);
  if (!table) return false;
  ImGui::TableSetupColumn("Pod", ImGuiTableColumnFlags_WidthFixed, pt(220));
  ImGui::TableSetupColumn("Namespace", ImGuiTableColumnFlags_WidthFixed, pt(85));
  ImGui::TableSetupColumn("Age", ImGuiTableColumnFlags_WidthFixed, pt(70));
  ImGui::TableSetupScrollFreeze(0, 1);
  // The age column widens to the longest age it showed ("1082d 4h 34m" is wider than
  // its first width); the user may narrow it again until a longer age shows.
  if (age_fit_pending_) {
    ImGui::TableSetColumnWidth(2, age_width_);
    age_fit_pending_ = false;
  }

  ImGui::TableNextRow(ImGuiTableRowFlags_Headers, pt(20));
  ImGui::TableSetColumnIndex(0);
  pod_sort_header("Pod", PodSortColumn::Name);
  ImGui::TableSetColumnIndex(1);
  pod_sort_header("Namespace", PodSortColumn::Namespace);
  ImGui::TableSetColumnIndex(2);
  pod_sort_header("Age", PodSortColumn::Age);

  const auto now = now_();
  const float gap = pt(2);
  float widest_age = 0;
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()));
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      PodData& pod = pods[rows[static_cast<std::size_t>(r)]];
      ImGui::TableNextRow(0, table_row_height());
      // Keyed by namespace and name: unique in a cluster, whatever characters they hold.
      IdGuard key(pod.namespace_name + "/" + pod.name);
      const PodStateLook look = pod_state_look(pod.state);

      ImGui::TableSetColumnIndex(0);
      bool changed = ImGui::Checkbox("##tick", &pod.selected);
      record_item("checkbox", pod.name, pod.selected);
      hover_tooltip(look.hover);
      ImGui::SameLine();
      {
        StyleColorGuard glyph_colour(ImGuiCol_Text, colour_of(look.colour));
        ImGui::TextUnformatted(look.glyph.data(), look.glyph.data() + look.glyph.size());
      }
      const bool glyph_clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
      ImGui::SameLine(0, gap);
      ImGui::TextUnformatted(pod.name.data(), pod.name.data() + pod.name.size());
      // The label belongs to the check box: a click on it ticks too.
      if (!changed && (glyph_clicked || ImGui::IsItemClicked(ImGuiMouseButton_Left))) {
        pod.selected = !pod.selected;
        changed = true;
      }
      if (changed) ticked_by_hand = true;

      ImGui::TableSetColumnIndex(1);
      ImGui::TextUnformatted(pod.namespace_name.data(),
                             pod.namespace_name.data() + pod.namespace_name.size());
      ImGui::TableSetColumnIndex(2);
      const std::string age = pod_age_text(now, pod.created_at);
      ImGui::TextUnformatted(age.data(), age.data() + age.size());
      record_item("text", age, false);
      widest_age = std::max(widest_age, ImGui::GetItemRectSize().x);
    }
  }
  if (widest_age > age_width_ + 0.5f) {
    age_width_ = widest_age;
    age_fit_pending_ = true;
    if (UiHost* host = UiHost::current()) host->request_frame();
  }
  return ticked_by_hand;
}

}  // namespace quorvil::ui
