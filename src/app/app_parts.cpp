/*
 * Fills each factory with a captureless lambda that builds a concrete view on the context it is
 * given and returns it as its interface, so callers handle only Pane and LogTab.
 */
#include "app/app_parts.h"

#include "ui/log_view_wrapper.h"
#include "ui/namespace_list_view.h"
#include "ui/pod_list_view.h"

namespace quorvil {

AppParts default_app_parts() {
  AppParts parts;
  parts.namespace_pane = [](AppContext& bus) -> std::unique_ptr<Pane> {
    return std::make_unique<ui::NamespaceListView>(bus);
  };
  parts.pod_pane = [](AppContext& bus) -> std::unique_ptr<Pane> {
    return std::make_unique<ui::PodListView>(bus);
  };
  parts.new_log_tab = [](AppContext& bus) -> std::unique_ptr<LogTab> {
    return std::make_unique<ui::LogViewWrapper>(bus);
  };
  return parts;
}

}  // namespace quorvil
