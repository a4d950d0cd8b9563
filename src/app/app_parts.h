// The panes the application is made of, as factories: the side panel's
// namespace and pod lists and the log tabs. The program fills them with the
// real panes (default_app_parts); tests give their own. A part left empty is
// not shown: without a log tab factory, messages that would open a tab only
// log what they were asked.
#pragma once

#include <functional>
#include <memory>

#include "ui/app_context.h"
#include "ui/log_tab.h"
#include "ui/pane.h"

namespace quorvil {

struct AppParts {
  // Each subscribes for itself, in this order, when the application is built.
  std::function<std::unique_ptr<Pane>(AppContext&)> namespace_pane;
  std::function<std::unique_ptr<Pane>(AppContext&)> pod_pane;
  // A new, empty log tab (it draws its view id and subscribes).
  std::function<std::unique_ptr<LogTab>(AppContext&)> new_log_tab;
};

// The program's own panes.
AppParts default_app_parts();

}  // namespace quorvil
