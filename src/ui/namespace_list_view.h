// The upper pane of the side panel, "Context": the kubeconfig's contexts in a
// selector, and the namespaces of the chosen context as a filtered list of ticks.
// It tells the rest of the program what was chosen through the AppContext
// (selected_context, selected_namespaces) and the messages KubeContextSelected and
// NamespacesSelected.
//
// Index: State.
//
// Start-up: the first frame lists the contexts (a synchronous kubeconfig read, once
// per run); the next frame chooses the stored or first context and publishes it; the
// pane takes its own message in that frame and starts the namespace load, which it
// polls once per frame without waiting.
#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ui/pane.h"
#include "ui/polled_promise.h"

namespace quorvil::ui {

class NamespaceListView final : public Pane {
 public:
  explicit NamespaceListView(AppContext& bus);

  void ui(const PaneArea& area, AppContext& bus) override;
  std::string title() override { return "Context"; }
  void on_close(AppContext& bus) override;

  // [SECTION] State

  struct NotListed {};
  struct ListingFailed {
    std::string error;
  };
  using Contexts = std::variant<NotListed, ListingFailed, std::vector<std::string>>;

  std::string filter;
  std::optional<std::string> selected_context;
  Contexts contexts = NotListed{};
  std::optional<PolledPromise<std::vector<NamespaceItem>>> namespaces_promise;
  Subscription subscription;
  // Why the kubeconfig could not be read; shown above the selector for the run.
  std::optional<std::string> kubeconfig_error;
  // Why the last namespace load failed; shown in place of the list until a load succeeds.
  std::optional<std::string> load_error;

 private:
  void context_step(AppContext& bus);
  void load_namespaces(AppContext& bus, const std::string& context);
  void refresh_and_filter_row(AppContext& bus);
  // True when a tick changed; `changed_is_all` is the kind of the last row that did.
  bool namespace_table(bool& changed_is_all);
  void selection_changed(AppContext& bus, bool changed_is_all);

  bool load_settled_ = false;  // the current load's outcome has been taken in
};

}  // namespace quorvil::ui
