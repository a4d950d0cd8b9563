// The "Saved searches" popup: a filter field and a table of the saved searches. A
// click on a name applies the search to the tab; the row's buttons edit its name and
// colour, switch its default flag and delete it.
//
// Rows are keyed by the search's id, so searches of the same name are rows of their
// own and each row's buttons act on that row alone.
#pragma once

#include <optional>
#include <set>
#include <string>

#include "core/uuid.h"
#include "model/config.h"
#include "ui/app_context.h"

namespace quorvil::ui {

// The popup's body. `filter` is the filter text and `editing` the ids of the rows in
// their edit form, both kept by the caller between frames. Edits go straight into the
// settings; a deletion is made after the table. Returns the search picked in this
// frame (the caller closes the popup and adds it to the tab).
std::optional<SavedSearch> saved_search_picker(std::string& filter, std::set<Uuid>& editing,
                                               AppContext& bus);

}  // namespace quorvil::ui
