// What the facets pane remembers of the user's choices: which values are included or
// excluded (the FacetFilter it sends the processor after every change), each table's
// filter text and sort, and the titles of the facet columns from the last column set.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "model/extract_custom_columns.h"
#include "model/facets.h"
#include "view/facet_rows.h"

namespace quorvil {

// The state after a click on a value's Include (`button` Include) or Exclude (`button`
// Exclude) button: the button's own state toggles back to None, any other state becomes
// the button's. So Include <-> None, Exclude <-> None, and Include <-> Exclude directly.
FacetValueState next_facet_value_state(FacetValueState current, FacetValueState button);

class FacetsPaneState {
 public:
  // A column set applied in the log view: its facet columns of kind Custom give the
  // titles (key -> name, a later entry of the same key wins); the titles of the
  // previous set are dropped.
  void take_column_set(const CustomColumnConfig& config);

  // The table's title: the column set's name for the key, else the key itself.
  std::string title(std::string_view key) const;

  // The table's sort and filter text, made (by value ascending; empty) on first use and
  // kept for the life of the pane, also while the column is gone. The references stay
  // valid: the text box binds to the filter text.
  FacetSort& sort(std::string_view key);
  std::string& filter_text(std::string_view key);

  // Some value of the column is included or excluded (the header then offers "Clear
  // active filters").
  bool has_active(std::string_view key) const;

  FacetValueState state(std::string_view key, std::string_view value) const;

  // A click on a value's Include or Exclude button. The filter changes; send a copy of
  // filter() to the processor.
  void press(std::string_view key, std::string_view value, FacetValueState button);

  // A click on a column's "Clear active filters". Send a copy of filter() afterwards.
  void clear_column(std::string_view key);

  const FacetFilter& filter() const { return facet_filter_; }

 private:
  FacetFilter facet_filter_;
  std::map<std::string, std::string, std::less<>> filter_texts_;
  std::map<std::string, std::string, std::less<>> display_names_;
  std::map<std::string, FacetSort, std::less<>> sort_states_;
};

}  // namespace quorvil
