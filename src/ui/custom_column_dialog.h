// The "Configure custom columns" window of a log view: the user names a column set,
// derives its columns from a sample line (by a regular expression with named groups,
// typed or generated, or by the fields of a JSON line), names, orders and flags them,
// and applies and stores the set. The rules live in view/custom_column_rules; this file
// draws them and turns clicks and keystrokes into their calls.
//
// Index: Opening, Drawing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "model/extract_custom_columns.h"
#include "model/table_column.h"
#include "ui/app_context.h"
#include "view/custom_column_rules.h"
#include "view/regex_preview.h"

namespace quorvil {
class LogLine;
}

namespace quorvil::ui {

class ReorderableList;

class CustomColumnDialog {
 public:
  // [SECTION] Opening

  // From a content cell's menu: a new set with the line's text (without ANSI escapes) as
  // the sample.
  void open_from_line(const LogLine& line);
  // For a stored set: `key` is its key in the settings; Apply writes it back there.
  void open_for_edit(std::string key, CustomColumnConfig set);
  bool is_open() const { return state.open; }

  // [SECTION] Drawing

  // Draws the window while it is open and handles what it raised: a generated regex,
  // re-derived columns, closing. Returns the set to put into effect in the view, once,
  // in the frame of a click on "Apply" (the set is stored in the settings by then).
  std::optional<CustomColumnConfig> ui(AppContext& bus, std::uint64_t view_id);

  CustomColumnDialogState state;
  LogColumnSet excluded_kinds = default_excluded_kinds();  // kinds the list does not draw

 private:
  void draw_body(AppContext& bus, CustomColumnSignals& signals);
  void draw_apply_row(AppContext& bus, CustomColumnSignals& signals);
  void draw_regex_row(AppContext& bus, CustomColumnSignals& signals);
  void draw_regex_field(float width, CustomColumnSignals& signals);
  void draw_column_list(AppContext& bus, CustomColumnSignals& signals);
  void draw_column_row(ReorderableList& list, std::size_t index, AppContext& bus,
                       CustomColumnSignals& signals);

  RegexLayoutCache<RegexPreviewLayout> layout_cache_;
  std::uint64_t view_id_ = 0;
};

}  // namespace quorvil::ui
