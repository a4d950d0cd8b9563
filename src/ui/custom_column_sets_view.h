// The stored custom column sets as rows of the toolbar's "Custom column sets" menu:
// apply a set to the tab, edit it in the custom-column dialog, or delete it.
//
// The table only reads the settings; the view carries out the chosen action after
// its toolbar. Rows are keyed by the set's key, so two sets of one name are two rows.
#pragma once

#include <optional>
#include <string>

#include "model/config.h"
#include "ui/app_context.h"

namespace quorvil::ui {

struct ColumnSetAction {
  enum class Kind : std::uint8_t { Apply, Edit, Delete };
  Kind kind = Kind::Apply;
  std::string key;         // Edit, Delete
  CustomColumnConfig set;  // Apply, Edit
};

// The rows, one per stored set in key order; the action clicked in this frame.
std::optional<ColumnSetAction> draw_column_sets_table(const AppConfig& settings);

// Removes the stored set `key` with the toast "Column set deleted" (also when the key is
// gone already); nothing happens while no set was ever stored.
void delete_column_set(AppContext& bus, const std::string& key);

}  // namespace quorvil::ui
