// Index: Construction, Frame, Contexts, Namespace loads, Refresh and filter row, Namespace table,
// Selection change.
#include "ui/namespace_list_view.h"

#include <imgui.h>

#include <chrono>
#include <utility>

#include "core/logging.h"
#include "ui/cluster_selector.h"
#include "ui/imgui_guard.h"
#include "ui/side_widgets.h"
#include "ui/style.h"
#include "ui/widgets.h"
#include "view/namespace_list.h"

namespace quorvil::ui {
namespace {

constexpr const char* kLogTarget = "quorvil::namespace_list_view";
constexpr char16_t kRefreshGlyph = u'\uE094';
// Errors stay long enough to be read: the reason is often a path or an address.
constexpr auto kErrorToastDuration = std::chrono::seconds(10);
constexpr const char* kNoKubeconfigTitle = "No kubeconfig could be used";
constexpr const char* kNoKubeconfigHint =
    "To list a cluster's pods, set KUBECONFIG to a kubeconfig file (or fix the one above) "
    "and start again. Log files still open from File > Open file (Ctrl+O) or by dropping "
    "them on the window; QUORVIL_DEMO=1 starts with demo data.";

}  // namespace

// [SECTION] Construction

NamespaceListView::NamespaceListView(AppContext& bus) : subscription(bus.subscribe()) {}

void NamespaceListView::on_close(AppContext& bus) {
  bus.unsubscribe(subscription.id());
}

// [SECTION] Frame

void NamespaceListView::ui(const PaneArea& /*area*/, AppContext& bus) {
  IdGuard id("namespace_list_view");
  context_step(bus);

  if (auto message = bus.try_recv(subscription)) {
    if (auto* selected = std::get_if<msg::KubeContextSelected>(&*message)) {
      load_namespaces(bus, selected->context);
    }
  }

  ImGui::Separator();
  refresh_and_filter_row(bus);
  ImGui::Separator();

  if (!namespaces_promise) return;
  PolledPromise<std::vector<NamespaceItem>>& promise = *namespaces_promise;
  promise.poll();
  if (!promise.running() && !std::exchange(load_settled_, true)) {
    if (const Error* error = promise.error()) {
      // Reported once per load: the error becomes an empty list, and its reason stays
      // on show until a load succeeds.
      const std::string reason = error->full_text();
      QLOG_ERROR(kLogTarget, "Failed to load namespaces: {}", reason);
      bus.toasts.error("Failed to load namespaces: " + reason, kErrorToastDuration);
      load_error = reason;
      promise.finish_with({});
    } else {
      load_error.reset();
    }
  }
  if (load_error) problem_note("Failed to load namespaces", *load_error, "Refresh tries again.");
  if (promise.running()) {
    busy_spinner();
    return;
  }
  if (load_error) return;
  bool changed_is_all = false;
  if (namespace_table(changed_is_all)) selection_changed(bus, changed_is_all);
}

// [SECTION] Contexts

void NamespaceListView::context_step(AppContext& bus) {
  if (std::holds_alternative<NotListed>(contexts)) {
    auto listed = bus.service->list_contexts();
    if (listed) {
      contexts = std::move(listed).value();
    } else {
      // The text names the file and why it could not be used, never its content.
      QLOG_WARN(kLogTarget, "Could not read the kubeconfig: {}", listed.error().full_text());
      contexts = ListingFailed{listed.error().full_text()};
    }
    return;
  }
  if (auto* failed = std::get_if<ListingFailed>(&contexts)) {
    bus.toasts.error(failed->error, kErrorToastDuration);
    kubeconfig_error = std::move(failed->error);
    contexts = std::vector<std::string>{};
    return;
  }
  // The reason stays in the pane for the run: the toast goes, the problem does not.
  if (kubeconfig_error) problem_note(kNoKubeconfigTitle, *kubeconfig_error, kNoKubeconfigHint);
  const auto& names = std::get<std::vector<std::string>>(contexts);
  if (!selected_context) {
    if (auto chosen = choose_start_context(bus.settings->context, names)) {
      selected_context = *chosen;
      bus.set_selected_context(*chosen);
      bus.publish(msg::KubeContextSelected{*chosen});
    } else {
      selected_context = std::string();
    }
  }
  const float width = ImGui::GetContentRegionAvail().x - 2 * ImGui::GetStyle().WindowPadding.x;
  if (auto picked = cluster_selector(*selected_context, names, std::max(1.0f, width))) {
    selected_context = *picked;
    bus.set_selected_context(*picked);
    bus.selected_namespaces.reset();
    bus.publish(msg::KubeContextSelected{*picked});
    bus.settings->context = *picked;
  }
}

// [SECTION] Namespace loads

void NamespaceListView::load_namespaces(AppContext& bus, const std::string& context) {
  // The earlier promise goes with its result, if it had one.
  namespaces_promise.emplace(bus.service->load_namespaces(context, bus.proxy_config()));
  load_settled_ = false;
}

// [SECTION] Refresh and filter row

void NamespaceListView::refresh_and_filter_row(AppContext& bus) {
  DisabledGuard disabled(!bus.selected_context.has_value());
  if (icon_button(kRefreshGlyph, "Refresh") && bus.selected_context) {
    load_namespaces(bus, *bus.selected_context);
  }
  ImGui::SameLine();
  text_field("##namespace_filter", filter, "Filter namespaces");
}

// [SECTION] Namespace table

bool NamespaceListView::namespace_table(bool& changed_is_all) {
  std::vector<NamespaceItem>* items = namespaces_promise->value();
  if (items == nullptr) return false;
  const std::vector<std::size_t> rows = visible_namespaces(*items, filter);
  bool changed = false;
  TableGuard table("##namespaces", 1, ImGuiTableFlags_ScrollY);
  if (!table) return false;
  ImGui::TableSetupColumn("##namespace", ImGuiTableColumnFlags_WidthStretch);
  ImGuiListClipper clipper;
  clipper.Begin(static_cast<int>(rows.size()));
  while (clipper.Step()) {
    for (int r = clipper.DisplayStart; r < clipper.DisplayEnd; ++r) {
      NamespaceItem& item = (*items)[rows[static_cast<std::size_t>(r)]];
      ImGui::TableNextRow(0, table_row_height());
      ImGui::TableNextColumn();
      // Keyed by the namespace's name, which the cluster keeps unique; "All" has none.
      IdGuard key(item.is_all ? std::string("\x01"
                                            "all")
                              : item.name);
      if (tick_with_text(item.selected, item.display_name)) {
        changed = true;
        changed_is_all = item.is_all;
      }
    }
  }
  return changed;
}

// [SECTION] Selection change

void NamespaceListView::selection_changed(AppContext& bus, bool changed_is_all) {
  std::vector<NamespaceItem>* items = namespaces_promise ? namespaces_promise->value() : nullptr;
  if (items != nullptr) {
    apply_namespace_tick(*items, changed_is_all);
    bus.selected_namespaces = ticked_namespaces(*items);
  } else {
    bus.selected_namespaces.reset();
  }
  bus.publish(msg::NamespacesSelected{});
}

}  // namespace quorvil::ui
