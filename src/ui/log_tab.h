// What the central panel needs of a log tab: a pane that starts its stream
// from a file or from pods. The log tab itself (its wrapper, view and facets)
// implements it; the application makes tabs through a factory (app/app_parts).
#pragma once

#include <string>
#include <vector>

#include "model/config.h"
#include "ui/app_context.h"
#include "ui/pane.h"

namespace quorvil {

class LogTab : public Pane {
 public:
  // Opens a saved or plain log file in this tab; the outcome shows in the tab.
  virtual void open_file(const std::string& path, const std::vector<SavedSearch>& default_searches,
                         AppContext& bus) = 0;
  // Starts following the pods of `data` in this tab.
  virtual void open_pods(const LoadPodsData& data, const std::vector<SavedSearch>& default_searches,
                         AppContext& bus) = 0;
};

}  // namespace quorvil
