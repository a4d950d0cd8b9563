// The context selector at the top of the namespace pane: a drop-down of the
// kubeconfig's contexts, its closed face showing the chosen one.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace quorvil::ui {

// Draws the drop-down `width` pixels wide; returns the context the user picked when it
// differs from `selected` (picking the chosen one again changes nothing).
std::optional<std::string> cluster_selector(const std::string& selected,
                                            const std::vector<std::string>& contexts, float width);

// The entries of the open drop-down, in kubeconfig order, the chosen one highlighted.
std::optional<std::string> cluster_selector_items(const std::string& selected,
                                                  const std::vector<std::string>& contexts);

}  // namespace quorvil::ui
