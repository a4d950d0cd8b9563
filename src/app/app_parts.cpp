#include "app/app_parts.h"

#include "ui/log_view_wrapper.h"

namespace quorvil {

AppParts default_app_parts() {
  // The side panel's lists join here as they are built.
  AppParts parts;
  parts.new_log_tab = [](AppContext& bus) -> std::unique_ptr<LogTab> {
    return std::make_unique<ui::LogViewWrapper>(bus);
  };
  return parts;
}

}  // namespace quorvil
