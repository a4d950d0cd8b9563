// Index: search box, active searches and findings, saved searches, column chooser, column sets,
// toggles, save, clear on a live stream.
//
// The toolbar of a log tab drawn headless: the search box and its modes, Ctrl+F, the
// active searches with their findings windows, the saved-search popup, the column
// chooser, column sets, saving and "Clear log data" on a live stream.
#include "ui/log_toolbar.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "core/runtime.h"
#include "model/log_line.h"
#include "sources/log_stream.h"
#include "support/eventually.h"
#include "support/fake_log_service.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/ui/gated_dialogs.h"
#include "support/ui/local_tab.h"
#include "support/ui/pane_host.h"
#include "support/ui/ui_driver.h"
#include "ui/log_view.h"
#include "view/table_columns.h"

namespace quorvil::ui {
namespace log_toolbar_test {

using testing::eventually;
using testing::FakeLogService;
using testing::GatedDialogs;
using testing::LocalTab;
using testing::LogCapture;
using testing::TempDir;
using testing::UiDriver;

// Picks the messages of one kind out of a batch by asking the variant for M, keeping their order
// and returning copies. Other kinds are skipped without a word: four NewLine messages and one
// AddSearch give a single entry for AddSearch. A test that must prove nothing was sent therefore
// checks the whole batch with take_sent().empty() instead.
template <typename M>
std::vector<M> of_kind(const std::vector<ProcessorMessage>& messages) {
  std::vector<M> out;
  for (const ProcessorMessage& m : messages) {
    if (const M* v = std::get_if<M>(&m.value)) out.push_back(*v);
  }
  return out;
}

// The member order matters. The context is built with the driver's clock and the view with the
// context, so each must be declared after what it uses. Destruction runs the other way, so the
// view goes while its context still exists.
class LogToolbarTest : public ::testing::Test {
 protected:
  // The scene keeps a reference to the view and uses it in each later frame, so the view must
  // outlive the scene or the scene must be replaced first. The file service is run in the same
  // scene, after the pane, because answers from a save dialog are taken up while frames are drawn.
  void show(LogView& view) {
    ui_.set_scene([this, &view] {
      testing::draw_pane_in_host(view, *ctx_, {1500, 700});
      ctx_->files.frame(ctx_->toasts);
    });
  }
  LogView& view_with_lines(std::size_t lines) {
    stream_.add_lines(lines);
    view_.attach(stream_.make_stream());
    view_.set_follow_tail(false);
    show(view_);
    ui_.frames(3);
    return view_;
  }
  // The ASSERT inside ends this helper and not the calling test, as fatal checks do in GoogleTest.
  // A missing search box is reported here, and the caller then goes on to its own checks on what
  // was sent.
  void enter_search(const std::string& text) {
    ASSERT_TRUE(ui_.click("Search", "search_box"));
    ui_.type(text);
    ui_.press(GLFW_KEY_ENTER);
  }

  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ =
      std::make_unique<AppContext>(std::make_shared<AppConfig>(default_app_config()),
                                   std::make_unique<FakeLogService>(), ui_.clock().clock());
  LocalTab stream_;
  LogView view_{*ctx_};
};

// [SECTION] search box

TEST_F(LogToolbarTest, EnterAddsTheSearchAndEmptiesTheBox) {
  view_with_lines(5);
  enter_search("Error");
  // take_sent() empties what it returns, so a later call sees just the messages sent since this
  // one. Where a test needs several kinds from one batch, it must keep the batch in a variable and
  // filter that.
  const auto added = of_kind<ProcessorMessage::AddSearch>(stream_.take_sent());
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].search->name(), "Error");
  // With no mode button pressed, the box searches without regard to case: the pattern gets the
  // "(?i)" prefix while the name stays exactly as typed.
  EXPECT_EQ(added[0].search->regex.pattern(), "(?i)Error");
  EXPECT_TRUE(view_.toolbar().search_text().empty());

  // Enter in an empty box adds nothing.
  LogCapture logs;
  enter_search("");
  EXPECT_TRUE(stream_.take_sent().empty());
  EXPECT_FALSE(logs.has("Failed to search"));
}

// Checks how typed text becomes a pattern. Regex mode passes it on unchanged, including a "(?i)"
// of its own. The case-insensitive mode takes it literally: in "a.b (c)" the dot and both
// parentheses are escaped, the space is left alone, and "(?i)" goes in front.
TEST_F(LogToolbarTest, TheModeDecidesThePattern) {
  view_with_lines(5);
  struct Case {
    const char* mode;
    std::string typed;
    std::string pattern;
  };
  const Case cases[] = {
      {"Regex search", "warn|err", "warn|err"},
      {"Search case insensitive", "warn|err", "(?i)warn\\|err"},
      {"Search case insensitive", "a.b (c)", "(?i)a\\.b \\(c\\)"},
      {"Regex search", "(?i)^GET /", "(?i)^GET /"},
  };
  for (const Case& c : cases) {
    // The second and third cases press the same mode button twice running and expect the same mode
    // both times, so a press must select the mode and not toggle it.
    ASSERT_TRUE(ui_.click(c.mode, "icon_button"));
    enter_search(c.typed);
    const auto added = of_kind<ProcessorMessage::AddSearch>(stream_.take_sent());
    ASSERT_EQ(added.size(), 1u) << c.typed;
    EXPECT_EQ(added[0].search->name(), c.typed);
    EXPECT_EQ(added[0].search->regex.pattern(), c.pattern) << c.mode;
  }
}

TEST_F(LogToolbarTest, AnInvalidExpressionStaysInTheBoxAndIsLogged) {
  view_with_lines(5);
  ASSERT_TRUE(ui_.click("Regex search", "icon_button"));
  // The capture must exist before the search is entered, since the failure is logged while Enter
  // is handled.
  LogCapture logs;
  enter_search("[unclosed");
  EXPECT_TRUE(stream_.take_sent().empty());
  EXPECT_EQ(view_.toolbar().search_text(), "[unclosed");
  EXPECT_TRUE(logs.has("Failed to search: "));
  // Clicking into the box again empties it.
  ASSERT_TRUE(ui_.click("Search", "search_box"));
  EXPECT_TRUE(view_.toolbar().search_text().empty());
}

TEST_F(LogToolbarTest, CtrlFFocusesTheBoxAndTypingReplacesItsText) {
  view_with_lines(5);
  ASSERT_TRUE(ui_.click("Search", "search_box"));
  ui_.type("old search");
  ui_.click_at({600, 650});  // below the rows: the box lets go and keeps its text
  ui_.frames(1);
  // The shortcut proves something only if the box has lost the keyboard while its text is still
  // there, so both are checked before Ctrl+F is pressed.
  ASSERT_FALSE(ImGui::GetIO().WantTextInput);
  ASSERT_EQ(view_.toolbar().search_text(), "old search");
  ui_.move_mouse({600, 400});
  ui_.press(GLFW_KEY_F, testing::kCtrl);
  ui_.frames(1);
  ASSERT_TRUE(ImGui::GetIO().WantTextInput);
  ui_.type("x");
  ui_.frames(1);
  // Had Ctrl+F given focus without selecting the old text, "old search" would still be part of the
  // result here.
  EXPECT_EQ(view_.toolbar().search_text(), "x");
}

TEST_F(LogToolbarTest, CommandsEnterAFullChannelWithoutWaiting) {
  // The small stream must be in place before view_with_lines() attaches the view, because the view
  // works on the stream it is given there. The capacity of 4 is what lets fill_channel() use up
  // the room with four lines.
  stream_ = LocalTab(4);
  view_with_lines(5);
  const auto alpha = stream_.add_taken_search("alpha", "(?i)alpha", {1});
  ui_.frames(2);
  stream_.fill_channel();
  // Each of these would freeze the window if it waited for room.
  enter_search("beta");
  ASSERT_TRUE(ui_.click("alpha: 1", "search_entry", ImGuiMouseButton_Middle));
  ASSERT_TRUE(ui_.click("Clear log data", "icon_button"));
  const auto sent = stream_.take_sent();
  // Seven messages come out of a channel with room for four: the four lines, then the added
  // search, the removed search and the clear. The commands are accepted beyond the capacity, and
  // no queued line is thrown away to make room.
  EXPECT_EQ(of_kind<ProcessorMessage::NewLine>(sent).size(), 4u);
  ASSERT_EQ(of_kind<ProcessorMessage::AddSearch>(sent).size(), 1u);
  ASSERT_EQ(of_kind<ProcessorMessage::RemoveSearch>(sent).size(), 1u);
  EXPECT_EQ(of_kind<ProcessorMessage::Clear>(sent).size(), 1u);
  // The control messages keep their place after the lines already queued.
  EXPECT_TRUE(std::holds_alternative<ProcessorMessage::NewLine>(sent.front().value));
  EXPECT_TRUE(std::holds_alternative<ProcessorMessage::Clear>(sent.back().value));
  (void)alpha;
}

// [SECTION] active searches and findings

TEST_F(LogToolbarTest, EntriesOpenOneFindingsWindowAtATime) {
  view_with_lines(300);
  const auto alpha = stream_.add_taken_search("alpha", "(?i)alpha", {250, 12});
  const auto beta = stream_.add_taken_search("beta", "(?i)beta", {});
  ui_.frames(2);
  // An entry's label is the search name and its number of matching lines, so {250, 12} reads
  // "alpha: 2" and an empty list reads "beta: 0". Tests click entries by this label and must use
  // the new text once the count or the name changes.
  EXPECT_EQ(ui_.labels("search_entry"), (std::vector<std::string>{"alpha: 2", "beta: 0"}));

  ASSERT_TRUE(ui_.click("alpha: 2", "search_entry"));
  ui_.frames(1);
  EXPECT_TRUE(view_.findings().entries.at(alpha->id).open);
  EXPECT_EQ(view_.findings().selected, alpha->id);
  EXPECT_TRUE(ui_.find("alpha: 2", "search_entry")->active);

  ASSERT_TRUE(ui_.click("beta: 0", "search_entry"));
  ui_.frames(1);
  // Opening the second search closes the first one's window but leaves its entry in the map, which
  // is why at() can still be used for both.
  EXPECT_FALSE(view_.findings().entries.at(alpha->id).open);
  EXPECT_TRUE(view_.findings().entries.at(beta->id).open);
  EXPECT_TRUE(ui_.shown("No data", "text"));
}

// In ImGui "##" starts the hidden part of a label, so a name such as "a##b" passed as a plain
// label would be drawn as "a". User text has to be drawn and measured in a way that ignores the
// marker.
TEST_F(LogToolbarTest, NamesWithHashesShowWholeAndAnEmptyNameIsRefused) {
  view_with_lines(5);
  const auto hashed = stream_.add_taken_search("a##b", "(?i)alpha", {1});
  ui_.frames(2);
  // The entry's fill spans the whole label, not only "a".
  const WidgetRecord* entry = ui_.find("a##b: 1", "search_entry");
  ASSERT_NE(entry, nullptr);
  // The false argument makes ImGui measure the text past the "##" as well. With true it would
  // measure just "a", and an entry cut short would pass.
  EXPECT_GE(entry->max.x - entry->min.x, ImGui::CalcTextSize("a##b: 1", nullptr, false).x);
  ASSERT_TRUE(ui_.click("a##b: 1", "search_entry"));
  ui_.frames(2);
  const WidgetRecord* title = ui_.find("a##b", "window_title");
  ASSERT_NE(title, nullptr);
  EXPECT_NEAR(title->max.x - title->min.x, ImGui::CalcTextSize("a##b", nullptr, false).x, 0.5f);

  // Renamed to nothing: refused, the search keeps its name.
  ASSERT_TRUE(ui_.click("Name", "text_field"));
  ui_.press(GLFW_KEY_A, testing::kCtrl);
  ui_.press(GLFW_KEY_BACKSPACE);
  ui_.press(GLFW_KEY_ENTER);
  ui_.frames(2);
  EXPECT_EQ(hashed->name(), "a##b");
  EXPECT_TRUE(ui_.shown("a##b: 1", "search_entry"));
  EXPECT_FALSE(ui_.shown(": 1", "search_entry"));
  // The refusal also puts the old name back in the field, so the window does not go on showing an
  // empty name for a search that still has one.
  EXPECT_EQ(view_.findings().entries.at(hashed->id).name_text, "a##b");
}

TEST_F(LogToolbarTest, ShowInLogBringsTheLineIntoView) {
  LogView& view = view_with_lines(300);
  stream_.add_taken_search("alpha", "(?i)alpha", {250});
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("alpha: 1", "search_entry"));
  ui_.frames(2);
  ASSERT_LT(view.visible().last, 250u);
  ASSERT_TRUE(ui_.click("Show in log", "icon_button"));
  ui_.frames(3);
  EXPECT_LE(view.visible().first, 250u);
  EXPECT_GE(view.visible().last, 250u);
  EXPECT_FALSE(view.follow_tail());
}

TEST_F(LogToolbarTest, AMiddleClickRemovesTheSearch) {
  view_with_lines(5);
  const auto alpha = stream_.add_taken_search("alpha", "(?i)alpha", {1});
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("alpha: 1", "search_entry", ImGuiMouseButton_Middle));
  // The click does not take the search out of the shared state itself. It sends a request, and the
  // test looks for that message and the id it carries.
  const auto removed = of_kind<ProcessorMessage::RemoveSearch>(stream_.take_sent());
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0].search->id, alpha->id);
}

TEST_F(LogToolbarTest, AnInvalidEditKeepsTheSearch) {
  view_with_lines(5);
  const auto alpha = stream_.add_taken_search("alpha", "(?i)alpha", {1});
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("alpha: 1", "search_entry"));
  ui_.frames(1);
  LogCapture logs;
  ASSERT_TRUE(ui_.click("Search", "text_field"));
  // The field holds the current expression, so it has to be selected first for the typed text to
  // replace it. The toolbar's search box differs here: it is emptied by a click.
  ui_.press(GLFW_KEY_A, testing::kCtrl);
  ui_.type("[oops");
  ui_.press(GLFW_KEY_ENTER);
  EXPECT_TRUE(stream_.take_sent().empty());
  EXPECT_TRUE(logs.has("Failed to search: "));
  // The rejected text is still recorded as the applied query, although nothing was sent and the
  // running search is unchanged. This field therefore tells what was last entered, not what the
  // processor is searching for.
  EXPECT_EQ(view_.findings().entries.at(alpha->id).applied_query, "[oops");
  EXPECT_EQ(stream_.svc()->read()->searches.size(), 1u);

  // A valid edit replaces the search under the same id, name and colour.
  ASSERT_TRUE(ui_.click("Search", "text_field"));
  ui_.press(GLFW_KEY_A, testing::kCtrl);
  ui_.type("beta");
  ui_.press(GLFW_KEY_ENTER);
  const auto sent = stream_.take_sent();
  const auto removed = of_kind<ProcessorMessage::RemoveSearch>(sent);
  const auto added = of_kind<ProcessorMessage::AddSearch>(sent);
  ASSERT_EQ(removed.size(), 1u);
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0].search->id, alpha->id);
  // The field takes a raw expression, so no "(?i)" is added: replacing "(?i)alpha" by "beta" gives
  // a search that does regard case. The id and label are carried over, so the window and entry
  // keyed by that id stay with the new search.
  EXPECT_EQ(added[0].search->regex.pattern(), "beta");
  EXPECT_EQ(added[0].search->label(), alpha->label());
}

TEST_F(LogToolbarTest, ARenameShowsAtOnceAndAnEmptyNameIsRefused) {
  view_with_lines(5);
  const auto alpha = stream_.add_taken_search("alpha", "(?i)alpha", {1});
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("alpha: 1", "search_entry"));
  ui_.frames(1);
  ASSERT_TRUE(ui_.click("Name", "text_field"));
  ui_.press(GLFW_KEY_A, testing::kCtrl);
  ui_.type("first");
  ui_.press(GLFW_KEY_ENTER);
  // The rename changes the shared search object in place, so the pointer held by the test sees the
  // new name. No message is sent, as the check on take_sent() below shows, because the pattern and
  // its matches stay the same.
  EXPECT_EQ(alpha->name(), "first");
  EXPECT_TRUE(ui_.shown("first: 1", "search_entry"));
  EXPECT_TRUE(stream_.take_sent().empty());

  ASSERT_TRUE(ui_.click("Name", "text_field"));
  ui_.press(GLFW_KEY_A, testing::kCtrl);
  ui_.press(GLFW_KEY_DELETE);
  ui_.press(GLFW_KEY_ENTER);
  ui_.frames(2);
  EXPECT_EQ(alpha->name(), "first");
  EXPECT_TRUE(ui_.shown("first: 1", "search_entry"));
  EXPECT_FALSE(ui_.shown(": 1", "search_entry"));
}

TEST_F(LogToolbarTest, AddToSavedSearchesTwiceStoresTwoEntries) {
  view_with_lines(5);
  stream_.add_taken_search("alpha", "(?i)alpha", {1});
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("alpha: 1", "search_entry"));
  ui_.frames(1);
  // The default settings already hold saved searches, so the count is taken first and the new
  // entries are then found at the indexes before and before + 1.
  const std::size_t before = ctx_->settings->saved_searches.size();
  ASSERT_TRUE(ui_.click("Add to saved searches", "icon_button"));
  ASSERT_TRUE(ui_.click("Add to saved searches", "icon_button"));
  const auto& saved = ctx_->settings->saved_searches;
  ASSERT_EQ(saved.size(), before + 2);
  EXPECT_EQ(saved[before].name, "alpha");
  EXPECT_EQ(saved[before].query.pattern(), "(?i)alpha");
  EXPECT_FALSE(saved[before].is_default);
  // Equal content does not merge the two entries. They differ by id, and the saved-search rows
  // depend on that to tell their buttons apart.
  EXPECT_NE(saved[before].id, saved[before + 1].id);
}

// [SECTION] saved searches

TEST_F(LogToolbarTest, ASavedSearchAppliedTwiceGetsTwoIds) {
  view_with_lines(5);
  std::vector<ProcessorMessage::AddSearch> added;
  for (int i = 0; i < 2; ++i) {
    ASSERT_TRUE(ui_.click("Saved searches", "icon_button"));
    ui_.frames(1);  // a new popup measures itself in its first frame
    ASSERT_TRUE(ui_.click("Errors", "saved_search"));
    ui_.frames(1);
    EXPECT_FALSE(ui_.shown("Errors", "saved_search"));  // the popup closed
    // The loop runs over copies made by of_kind(), so it does not matter that the batch from
    // take_sent() is a temporary that is gone before the first pass.
    for (auto& a : of_kind<ProcessorMessage::AddSearch>(stream_.take_sent())) added.push_back(a);
  }
  ASSERT_EQ(added.size(), 2u);
  const SavedSearch& errors = ctx_->settings->saved_searches[0];
  EXPECT_NE(added[0].search->id, added[1].search->id);
  for (const auto& a : added) {
    // An applied search is a new search with the saved one's label and pattern, not the saved one
    // itself. A reused id would make two applications of "Errors" share one entry in maps keyed by
    // search id, such as the findings entries.
    EXPECT_NE(a.search->id, errors.id);
    EXPECT_EQ(a.search->label(), (SearchLabel{errors.name, errors.icon, errors.color}));
    EXPECT_EQ(a.search->regex.pattern(), errors.query.pattern());
  }
}

// In ImGui a press outside an open popup closes it, and the same click then reaches the button.
// Without handling for this case the button would open the popup again at once, so the second
// click is expected to leave it closed.
TEST_F(LogToolbarTest, ThePopupButtonClosesItsOpenPopup) {
  view_with_lines(5);
  ASSERT_TRUE(ui_.click("Saved searches", "icon_button"));
  ui_.frames(1);
  ASSERT_TRUE(ui_.shown("Errors", "saved_search"));
  ASSERT_TRUE(ui_.click("Saved searches", "icon_button"));
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("Errors", "saved_search"));
}

TEST_F(LogToolbarTest, ASavedSearchsTooltipShowsAnywhereOnItsRowButOnTheButtons) {
  view_with_lines(5);
  const SavedSearch& errors = ctx_->settings->saved_searches[0];
  // The tooltip text is built here from the name and pattern of the saved search, so the test
  // follows the default settings if their pattern changes.
  const std::string hover = errors.name + ": " + errors.query.pattern();
  ASSERT_TRUE(ui_.click("Saved searches", "icon_button"));
  ui_.frames(1);
  const WidgetRecord* name = ui_.find("Errors", "saved_search");
  const WidgetRecord* edit = ui_.find("Edit", "icon_button");
  ASSERT_NE(name, nullptr);
  ASSERT_NE(edit, nullptr);
  struct Case {
    const char* where;
    ImVec2 at;
    bool tooltip;
  } cases[] = {
      {"on the name", name->center(), true},
      {"right of the name, on the row", {(name->max.x + edit->min.x) / 2, name->center().y}, true},
      {"on a button", edit->center(), false},
  };
  for (const Case& c : cases) {
    // The points were worked out when the table of cases was built. The loop uses those copies and
    // not the widget records, since each pass draws new frames.
    ui_.move_mouse(c.at);
    ui_.frames(2);
    EXPECT_EQ(ui_.shown(hover, "text"), c.tooltip) << c.where;
  }
}

TEST_F(LogToolbarTest, SavedSearchRowsAreKeyedById) {
  view_with_lines(5);
  // Two searches of the same name: each row's buttons act on their own row.
  SavedSearch twin = ctx_->settings->saved_searches[1];
  // The copy needs its own id. With the same one the two rows would be a single search to code
  // that looks rows up by id, and the test could not tell them apart.
  twin.id = new_uuid_v4();
  ctx_->settings->saved_searches.push_back(twin);
  ASSERT_TRUE(ui_.click("Saved searches", "icon_button"));
  ui_.frames(1);
  std::vector<const WidgetRecord*> deletes;
  for (const WidgetRecord& r : ui_.records()) {
    if (r.kind == "icon_button" && r.label == "Delete saved search") deletes.push_back(&r);
  }
  ASSERT_EQ(deletes.size(), 3u);
  // The twin was added last, so it has the third delete button. Afterwards index 1 must hold the
  // original: its name equals the twin's, and the id alone shows that the right one was deleted.
  ui_.click_at(deletes[2]->center());
  ASSERT_EQ(ctx_->settings->saved_searches.size(), 2u);
  EXPECT_NE(ctx_->settings->saved_searches[1].id, twin.id);
  EXPECT_EQ(ctx_->settings->saved_searches[1].name, twin.name);

  // The filter compares in lower case.
  ASSERT_TRUE(ui_.click("Filter", "text_field"));
  ui_.type("err");
  ui_.frames(1);
  EXPECT_EQ(ui_.labels("saved_search"), (std::vector<std::string>{"Errors"}));
}

// The view is drawn but has no stream attached. Adding a search must then return quietly, since
// there is no processor to send it to.
TEST_F(LogToolbarTest, APickedSearchWithoutAStreamIsDropped) {
  show(view_);
  ui_.frames(2);
  view_.add_picked_search(ctx_->settings->saved_searches[0]);
  EXPECT_TRUE(stream_.take_sent().empty());
}

// [SECTION] column chooser

TEST_F(LogToolbarTest, TheChooserListsTheColumnsButActions) {
  view_with_lines(5);
  ASSERT_TRUE(ui_.click("Select columns", "icon_button"));
  ui_.frames(1);
  // The table also has an "Actions" column, at index 0, which the chooser leaves out. Row numbers
  // in the chooser are therefore not column indexes: "Line" is the first row but column 1.
  EXPECT_EQ(ui_.labels("checkbox"), (std::vector<std::string>{"Line", "Matches", "Timestamp", "Pod",
                                                              "Container", "Content"}));
  std::vector<std::string> ticked;
  for (const WidgetRecord& r : ui_.records()) {
    if (r.kind == "checkbox" && r.active) ticked.push_back(r.label);
  }
  EXPECT_EQ(ticked, (std::vector<std::string>{"Line", "Matches", "Content"}));
}

TEST_F(LogToolbarTest, TheChooserShowsEveryRowWholeAndEscapeClosesIt) {
  view_with_lines(5);
  ASSERT_TRUE(ui_.click("Select columns", "icon_button"));
  ui_.frames(2);
  // The list area is looked up by part of its name because ImGui builds a child window's full name
  // from its parent's name, its own and an id. WasActive tells of the frame before the current
  // one, so the chooser must have been drawn for more than one frame.
  ImGuiWindow* area = nullptr;
  for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
    if (w->WasActive && std::string_view(w->Name).find("column_chooser") != std::string_view::npos)
      area = w;
  }
  ASSERT_NE(area, nullptr);
  // Six rows are far below the 300-point limit: no scrolling, "Content" not cut.
  EXPECT_EQ(area->ScrollMax.y, 0.0f);
  const WidgetRecord* line = ui_.find("Line", "drag_handle");
  const WidgetRecord* content = ui_.find("Content", "drag_handle");
  ASSERT_NE(line, nullptr);
  ASSERT_NE(content, nullptr);
  EXPECT_FLOAT_EQ(content->max.y - content->min.y, line->max.y - line->min.y);
  EXPECT_LE(content->max.y, area->InnerClipRect.Max.y);

  ui_.press(GLFW_KEY_ESCAPE);
  ui_.frames(1);
  EXPECT_FALSE(ui_.shown("Content", "drag_handle"));
}

TEST_F(LogToolbarTest, DraggingContentAboveLineReordersTheColumns) {
  view_with_lines(5);
  ASSERT_TRUE(ui_.click("Select columns", "icon_button"));
  ui_.frames(1);
  const ImVec2 from = ui_.find("Content", "drag_handle")->center();
  const ImVec2 line_top = ui_.find("Line", "drag_handle")->min;
  ImGuiIO& io = ImGui::GetIO();
  // The drag is driven through the raw mouse state because the button must stay down over many
  // frames. The pointer rests on the handle for one frame before the press, so that the handle is
  // already hovered when the button goes down.
  io.MousePos = from;
  ui_.frame();
  io.MouseDown[ImGuiMouseButton_Left] = true;
  ui_.frame();
  for (int i = 1; i <= 8; ++i) {
    // Moves the pointer in eight equal steps to 2 points above the top of the "Line" row. From 200
    // with that top at 40 the target is 38, each step is 20.25 up, and step 4 is at 119.
    io.MousePos = {from.x, from.y + (line_top.y - 2 - from.y) * static_cast<float>(i) / 8};
    ui_.frame();
  }
  ui_.frames(2);
  // While the row is held the chooser shows the new order, the table keeps the old one.
  ASSERT_TRUE(view_.toolbar().column_snapshot().has_value());
  // Index 1 is the first place a dragged row can reach here, because the unlisted "Actions" column
  // keeps index 0 in the working copy too.
  EXPECT_EQ((*view_.toolbar().column_snapshot())[1].name, "Content");
  EXPECT_EQ(view_.columns()[1].name, "Line");
  // Letting go is what copies the new order from the chooser to the table. "Content" moves from
  // last to index 1 and the columns between shift down by one, keeping their own order.
  io.MouseDown[ImGuiMouseButton_Left] = false;
  ui_.frames(2);
  std::vector<std::string> names;
  for (const TableColumn& c : view_.columns()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Actions", "Content", "Line", "Matches", "Timestamp",
                                             "Pod", "Container"}));
}

TEST_F(LogToolbarTest, UntickingEveryColumnLeavesAHint) {
  view_with_lines(5);
  ASSERT_TRUE(ui_.click("Select columns", "icon_button"));
  ui_.frames(1);
  // These are the columns ticked by default, so three clicks leave every listed column off.
  for (const char* name : {"Line", "Matches", "Content"}) {
    ASSERT_TRUE(ui_.click(name, "checkbox")) << name;
    ui_.frames(1);
  }
  for (const TableColumn& c : view_.columns()) {
    // "Actions" has no checkbox in the chooser, so its flag is not part of the check. The hint
    // must appear once the columns the user can choose are hidden.
    if (c.ty != LogColumn::actions()) {
      EXPECT_FALSE(c.is_visible) << c.name;
    }
  }
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown(kNoVisibleColumnsHint, "text"));
}

// [SECTION] column sets

TEST_F(LogToolbarTest, ColumnSetsAreAppliedAndDeletedByKey) {
  view_with_lines(5);
  CustomColumnConfig set = new_column_set();
  set.name = "levels";
  set.regex = "(?P<level>INFO|WARN)";
  CustomColumnData level;
  level.ty = LogColumn::custom("level");
  level.name = "Level";
  level.facet = true;
  set.column_data = {TableColumn::line(true).to_column_data(), level,
                     TableColumn::content(true).to_column_data()};
  CustomColumnConfig broken = set;
  broken.name = "broken";
  broken.regex = "(?P<level>";
  // The column sets are an optional map that is unset by default, so it has to be created before
  // entries are added. The toolbar shows its button for sets only once there are some.
  ctx_->settings->custom_column_config.emplace();
  (*ctx_->settings->custom_column_config)["a"] = set;
  (*ctx_->settings->custom_column_config)["b"] = broken;
  ui_.frames(1);

  // A set that does not compile is reported; the tab keeps its columns.
  const std::vector<TableColumn> before = view_.columns();
  ASSERT_TRUE(ui_.click("Custom column sets", "icon_button"));
  ui_.frames(1);
  std::vector<const WidgetRecord*> rows;
  for (const WidgetRecord& r : ui_.records()) {
    if (r.kind == "column_set") rows.push_back(&r);
  }
  ASSERT_EQ(rows.size(), 2u);
  // The second row is the set stored under "b", whose expression has an unclosed group. Applying
  // it must fail before anything is changed: the columns are compared as a whole and no column
  // update may reach the processor.
  ui_.click_at(rows[1]->center());
  EXPECT_EQ(view_.columns(), before);
  EXPECT_EQ(ctx_->toasts.current().back().kind, ToastKind::Error);
  EXPECT_TRUE(of_kind<ProcessorMessage::UpdateColumnConfig>(stream_.take_sent()).empty());

  ASSERT_TRUE(ui_.click("Custom column sets", "icon_button"));
  ui_.frames(1);
  ASSERT_TRUE(ui_.click("levels", "column_set"));
  ASSERT_EQ(view_.columns().size(), 3u);
  EXPECT_EQ(view_.columns()[1].name, "Level");
  EXPECT_TRUE(view_.columns()[1].is_facet);
  const auto updates = of_kind<ProcessorMessage::UpdateColumnConfig>(stream_.take_sent());
  ASSERT_EQ(updates.size(), 1u);
  // The processor is told just the facet columns of the set. "Line" and "Content" are shown in the
  // table but are not part of this message.
  EXPECT_EQ(updates[0].facet_columns, (FacetColumns{"level"}));

  ASSERT_TRUE(ui_.click("Custom column sets", "icon_button"));
  ui_.frames(1);
  ASSERT_TRUE(ui_.click("Delete column set", "icon_button"));
  ASSERT_EQ(ctx_->settings->custom_column_config->size(), 1u);
  // The delete button found here belongs to the last row, so "b" goes and "a" stays. The set in
  // use by the tab is not the one deleted.
  EXPECT_EQ(ctx_->settings->custom_column_config->count("a"), 1u);
}

// Applying a set has several receivers: the table's columns, the chooser's working copy, the
// facets pane and the processor. The test checks each one, first with no stream, then with
// everything connected, and at last with the pane's end of the channel closed.
TEST_F(LogToolbarTest, ApplyingASetReachesTheFacetsPaneAndTheProcessor) {
  CustomColumnConfig set = new_column_set();
  set.regex = "(?P<pod>\\S+) (?P<level>\\S+)";
  CustomColumnData pod;  // no facet flag: neither a facet column nor counted
  pod.ty = LogColumn::custom("pod");
  pod.name = "Pod name";
  CustomColumnData level;
  level.ty = LogColumn::custom("level");
  level.name = "Level";
  level.facet = true;
  set.column_data = {TableColumn::line(true).to_column_data(),
                     TableColumn::timestamp(false).to_column_data(), pod, level,
                     TableColumn::content(true).to_column_data()};

  // Without a stream nothing changes.
  const std::vector<TableColumn> defaults = view_.columns();
  // A set given to a view without a stream is ignored, yet the result is still ok. Callers cannot
  // tell from the return value that the set took effect.
  EXPECT_TRUE(view_.apply_custom_column_config(set).ok());
  EXPECT_EQ(view_.columns(), defaults);
  EXPECT_TRUE(stream_.take_sent().empty());

  view_with_lines(3);
  auto [tx, rx] = make_channel<CustomColumnConfig>(16);
  view_.set_column_config_tx(std::move(tx));
  // The chooser open with its working copy, the table done with its columns.
  ASSERT_TRUE(ui_.click("Select columns", "icon_button"));
  ui_.frames(1);
  ASSERT_TRUE(view_.toolbar().column_snapshot().has_value());
  ASSERT_FALSE(view_.table_state().columns_changed);
  // The same set is applied twice on purpose. The second call is not skipped as a repeat, so the
  // pane hears two sets and the processor gets two updates.
  for (int i = 0; i < 2; ++i) ASSERT_TRUE(view_.apply_custom_column_config(set).ok());
  std::vector<std::string> names;
  for (const TableColumn& c : view_.columns()) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Line", "Timestamp", "Pod name", "Level", "Content"}));
  EXPECT_FALSE(view_.columns()[1].is_visible);
  EXPECT_FALSE(view_.columns()[2].is_facet);
  EXPECT_TRUE(view_.columns()[3].is_facet);
  // The chooser was open with a copy of the old columns. Were that copy kept, the chooser would
  // list columns that are gone, and a later drag could bring them back.
  EXPECT_EQ(view_.toolbar().column_snapshot(), std::optional(view_.columns()));
  EXPECT_TRUE(view_.table_state().columns_changed);
  std::vector<CustomColumnConfig> heard;
  rx.try_recv_many(heard, 10);
  EXPECT_EQ(heard.size(), 2u);
  const auto updates = of_kind<ProcessorMessage::UpdateColumnConfig>(stream_.take_sent());
  ASSERT_EQ(updates.size(), 2u);
  EXPECT_EQ(updates[0].facet_columns, (FacetColumns{"level"}));

  // The facets pane gone: a warning, and the set still takes effect.
  rx.close();
  LogCapture logs;
  // Going back to the seven default columns first makes the last check mean something: five
  // columns can then come only from the call after the channel was closed.
  view_.set_columns(defaults);
  EXPECT_TRUE(view_.apply_custom_column_config(set).ok());
  EXPECT_TRUE(logs.has("Could not update column config: "));
  EXPECT_EQ(view_.columns().size(), 5u);
}

// [SECTION] toggles

TEST_F(LogToolbarTest, ScrollToBottomJumpsEachTimeItIsSwitchedOn) {
  LogView& view = view_with_lines(500);
  // Lines are counted from 0, so with 500 of them the table starts at 0 and the last one is 499.
  ASSERT_EQ(view.visible().first, 0u);
  ASSERT_TRUE(ui_.click("Scroll to bottom", "icon_button"));
  ui_.frames(2);
  EXPECT_TRUE(view.follow_tail());
  EXPECT_EQ(view.visible().last, 499u);
  EXPECT_TRUE(ui_.find("Scroll to bottom", "icon_button")->active);

  ASSERT_TRUE(ui_.click("Scroll to bottom", "icon_button"));  // off: stays where it is
  EXPECT_FALSE(view.follow_tail());
  ui_.move_mouse({600, 400});
  ui_.press(GLFW_KEY_PAGE_UP);
  ui_.frames(2);
  ASSERT_LT(view.visible().last, 499u);
  ASSERT_TRUE(ui_.click("Scroll to bottom", "icon_button"));
  ui_.frames(2);
  EXPECT_EQ(view.visible().last, 499u);
}

TEST_F(LogToolbarTest, TimelineAndFacetButtonsWaitForTheirData) {
  view_with_lines(3);
  EXPECT_FALSE(ui_.shown("Toggle timeline", "icon_button"));
  EXPECT_FALSE(ui_.shown("Facet view", "icon_button"));
  EXPECT_FALSE(ui_.shown("Custom column sets", "icon_button"));
  // With nothing optional shown, the save button follows the column chooser.
  const std::vector<std::string> icons = ui_.labels("icon_button");
  ASSERT_GE(icons.size(), 2u);
  EXPECT_EQ(icons[0], "Select columns");
  EXPECT_EQ(icons[1], "Save log to disk (Ctrl/Cmd+S)");

  {
    // The braces end the write handle before the next frame is drawn, as drawing reads the same
    // stream data. One minute and one facet value are enough for the two buttons to appear.
    auto w = stream_.svc()->write();
    w->minutes.insert(1'700'000'040);
    (*w.facets_mut())["Pod"]["web-1"] = 3;
  }
  ui_.frames(1);
  ASSERT_TRUE(ui_.click("Toggle timeline", "icon_button"));
  EXPECT_TRUE(view_.show_timeline());
  ASSERT_TRUE(ui_.click("Facet view", "icon_button"));
  ui_.frames(1);
  EXPECT_TRUE(view_.show_facets());
  EXPECT_TRUE(ui_.find("Facet view", "icon_button")->active);
  ASSERT_TRUE(ui_.click("Facet view", "icon_button"));
  EXPECT_FALSE(view_.show_facets());
}

TEST_F(LogToolbarTest, ASavedSearchIsRenamedInItsEditFormAndMadeADefault) {
  view_with_lines(3);
  ASSERT_TRUE(ui_.click("Saved searches", "icon_button"));
  ui_.frames(1);
  ASSERT_TRUE(ui_.click("Edit", "icon_button"));  // the last row's: "Warnings"
  ui_.frames(1);
  ASSERT_TRUE(ui_.click("Saved search name", "text_field"));
  ui_.press(GLFW_KEY_A, testing::kCtrl);
  ui_.type("Trouble");
  ui_.press(GLFW_KEY_ENTER);
  ui_.frames(1);
  // This is a reference to the live settings and not a copy, so the later checks on the default
  // flag see the change made by the click further down.
  const auto& saved = ctx_->settings->saved_searches;
  EXPECT_EQ(saved[1].name, "Trouble");
  EXPECT_TRUE(ui_.shown("Trouble", "saved_search"));
  EXPECT_FALSE(ui_.shown("Saved search name", "text_field"));

  ASSERT_FALSE(saved[1].is_default);
  ASSERT_TRUE(ui_.click("Search by default in every log", "icon_button"));
  EXPECT_TRUE(saved[1].is_default);
  EXPECT_TRUE(saved[0].is_default);  // "Errors" kept its own flag
}

// [SECTION] save

TEST_F(LogToolbarTest, SavingATabWithoutAStreamAsksForNothing) {
  auto dialogs = std::make_shared<GatedDialogs>();
  ctx_->dialogs = dialogs;
  // With no stream the request ends in a toast before any dialog is asked for. A dialog opened
  // here would leave the user choosing a file that nothing could fill.
  view_.save_tab(*ctx_);
  EXPECT_EQ(dialogs->shown(), 0);
  EXPECT_FALSE(ctx_->files.dialog_open());
  EXPECT_EQ(ctx_->toasts.current().back().text, "Nothing to save");

  view_with_lines(3);
  ASSERT_TRUE(ui_.click("Save log to disk (Ctrl/Cmd+S)", "icon_button"));
  ASSERT_TRUE(eventually([&] { return dialogs->open(); }));
  EXPECT_EQ(dialogs->shown(), 1);
  dialogs->answer(std::nullopt);
  // Waiting alone would not be enough. The answer is taken up by the file service inside the
  // scene, so the condition draws a frame on each try, and the second dialog can be asked for only
  // after that.
  ASSERT_TRUE(eventually([&] {
    ui_.frame();
    return !ctx_->files.dialog_open();
  }));
  ui_.move_mouse({600, 400});
  ui_.press(GLFW_KEY_S, testing::kCtrl);
  ASSERT_TRUE(eventually([&] { return dialogs->open(); }));
  EXPECT_EQ(dialogs->shown(), 2);
  dialogs->answer(std::nullopt);
}

// A save dialog and its file, the way a user meets them: a helper that stays open
// until answered, a folder of its own, and the toasts of the window.
class SaveFlowTest : public LogToolbarTest {
 protected:
  void SetUp() override { ctx_->dialogs = dialogs_; }
  // A test may end with its dialog still open, as the one that opens a second dialog does.
  // Answering it here, before the members are destroyed, lets go of whoever still waits for the
  // answer.
  void TearDown() override {
    if (dialogs_->open()) dialogs_->answer(std::nullopt);
  }
  // Draws frames until the last toast is of `kind`; its text then.
  std::optional<std::string> toast_after_frames(ToastKind kind) {
    // Looks at the last toast alone, so one of the same kind left from an earlier step would be
    // taken for the new one. Tests that save more than once replace the toast list in between. The
    // result is empty if no such toast comes in time.
    std::optional<std::string> text;
    eventually([&] {
      ui_.frame();
      const auto& toasts = ctx_->toasts.current();
      if (!toasts.empty() && toasts.back().kind == kind) text = toasts.back().text;
      return text.has_value();
    });
    return text;
  }
  void click_save() { ASSERT_TRUE(ui_.click("Save log to disk (Ctrl/Cmd+S)", "icon_button")); }

  std::shared_ptr<GatedDialogs> dialogs_ = std::make_shared<GatedDialogs>();
  TempDir dir_;
};

TEST_F(SaveFlowTest, FramesGoOnWhileTheDialogIsOpenAndTheChosenFileIsWritten) {
  view_with_lines(3);
  click_save();
  ASSERT_TRUE(eventually([&] { return dialogs_->open(); }));
  EXPECT_EQ(dialogs_->last_kind(), DialogKind::Save);
  ASSERT_EQ(dialogs_->last_filters().size(), 1u);
  EXPECT_EQ(dialogs_->last_filters()[0].name, "Logfile");

  // The tab goes on taking lines and showing them while the user picks a file.
  stream_.add_lines(2);
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("line 4", "cell"));
  EXPECT_TRUE(dialogs_->open());

  const std::filesystem::path path = dir_ / "tab.log";
  dialogs_->answer(path);
  const std::optional<std::string> toast = toast_after_frames(ToastKind::Success);
  ASSERT_TRUE(toast);
  // The tab had 3 lines when the button was clicked and got 2 more while the dialog was open. All
  // 5 are written, so the lines are taken after the answer and not at the click.
  EXPECT_EQ(*toast, "Saved 5 lines to " + path.string());
  std::ifstream in(path);
  // The extra parentheses around the first iterator are needed: without them C++ reads this line
  // as the declaration of a function.
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("line 4\n"), std::string::npos);
  EXPECT_EQ(ctx_->files.running_saves(), 0u);
}

TEST_F(SaveFlowTest, ASecondDialogIsRefusedWhileOneIsOpen) {
  view_with_lines(3);
  click_save();
  ASSERT_TRUE(eventually([&] { return dialogs_->open(); }));
  // The refusal is tried in three ways: the button, the shortcut and a direct request of another
  // kind. The count of shown dialogs stays at 1, so the limit covers the whole window and not just
  // saving.
  click_save();
  ui_.move_mouse({600, 400});
  ui_.press(GLFW_KEY_S, testing::kCtrl);
  EXPECT_FALSE(ctx_->files.ask(DialogKind::Open, {}, dialogs_, ctx_->toasts));
  EXPECT_EQ(dialogs_->shown(), 1);
  EXPECT_EQ(ctx_->toasts.current().back().text, "A file dialog is open already");

  dialogs_->answer(std::nullopt);  // cancelled: nothing written, a new dialog may open
  ASSERT_TRUE(eventually([&] {
    ui_.frame();
    return !ctx_->files.dialog_open();
  }));
  EXPECT_EQ(dir_.names(), std::vector<std::string>{});
  click_save();
  ASSERT_TRUE(eventually([&] { return dialogs_->shown() == 2; }));
}

TEST_F(SaveFlowTest, AnAnswerForAClosedTabIsDropped) {
  stream_.add_lines(3);
  // The view is made on the heap, unlike the fixture's own, so that the test can destroy it while
  // its dialog is still open.
  auto view = std::make_unique<LogView>(*ctx_);
  view->attach(stream_.make_stream());
  show(*view);
  ui_.frames(2);
  click_save();
  ASSERT_TRUE(eventually([&] { return dialogs_->open(); }));

  // The new scene must come before the view is destroyed, since the old one refers to it in each
  // frame. It still runs the file service, because the dialog outlives the tab and its answer has
  // to be received and dropped.
  ui_.set_scene([this] { ctx_->files.frame(ctx_->toasts); });
  view.reset();  // the tab is closed with its dialog open
  ui_.frames(2);
  dialogs_->answer(dir_ / "gone.log");
  ASSERT_TRUE(eventually([&] {
    ui_.frame();
    return !ctx_->files.dialog_open();
  }));
  ui_.frames(2);
  EXPECT_EQ(dir_.names(), std::vector<std::string>{}) << "nothing is written for a gone tab";
  EXPECT_EQ(ctx_->files.running_saves(), 0u);
}

TEST_F(SaveFlowTest, AFileThatCannotBeWrittenIsAnErrorToast) {
  view_with_lines(3);
  dir_.write("plain.txt", "a file, not a folder\n");
  struct Case {
    std::filesystem::path path;
    std::string error;
  };
  // Both paths fail for a reason in the folder part: the first uses a plain file as a folder, the
  // second names a folder that does not exist. The expected texts come from the system itself, so
  // they match the platform's own wording.
  const std::vector<Case> cases{
      {dir_ / "plain.txt" / "x.log", std::system_category().message(ENOTDIR)},
      {dir_ / "missing" / "x.log", std::system_category().message(ENOENT)},
  };
  for (const Case& c : cases) {
    click_save();
    ASSERT_TRUE(eventually([&] { return dialogs_->open(); }));
    dialogs_->answer(c.path);
    const std::optional<std::string> toast = toast_after_frames(ToastKind::Error);
    ASSERT_TRUE(toast) << c.path;
    EXPECT_EQ(*toast, "Could not save " + c.path.string() + ": " + c.error);
    // Without a fresh list the error toast of the first case would satisfy the wait in the second
    // one at once, and its text would name the wrong path.
    ctx_->toasts = ToastList(ui_.clock().clock());
  }
  EXPECT_EQ(dir_.names(), std::vector<std::string>{"plain.txt"});
}

// No dialog helper on the machine: the window's own dialog does the job.
TEST_F(SaveFlowTest, WithoutAHelperTheWindowsOwnDialogSavesAndAsksBeforeReplacing) {
  // The dialogs get an empty folder as the place to look for helpers, so none is found whatever is
  // installed on the machine, and the window's own dialog is used.
  TempDir no_tools;
  ctx_->dialogs = std::make_shared<NativeFileDialogs>(no_tools.path().string());
  dir_.write("b-existing.log", "old\n");
  std::filesystem::create_directory(dir_ / "a-folder");
  view_with_lines(3);

  const auto save_as = [&](const std::string& typed) {
    click_save();
    ui_.frames(2);
    ASSERT_TRUE(ui_.shown("File name", "text_field"));
    // Nothing clicks the field first, so the dialog must give it the keyboard when it opens.
    ui_.type(typed);
    ui_.press(GLFW_KEY_ENTER);
    ui_.frames(1);
  };
  // A folder typed in the field is entered and listed, folders first.
  save_as(dir_.path().string());
  EXPECT_TRUE(ui_.shown("a-folder/", "selectable"));
  EXPECT_TRUE(ui_.shown("b-existing.log", "selectable"));
  EXPECT_LT(ui_.find("a-folder/", "selectable")->min.y,
            ui_.find("b-existing.log", "selectable")->min.y);
  // The dialog is still open after the folder was entered, and the field has the keyboard and
  // takes a bare name. The file lands in the folder just entered, as the path in the toast shows.
  ui_.type("new.log");
  ui_.press(GLFW_KEY_ENTER);
  std::optional<std::string> toast = toast_after_frames(ToastKind::Success);
  ASSERT_TRUE(toast);
  EXPECT_EQ(*toast, "Saved 3 lines to " + (dir_ / "new.log").string());
  EXPECT_FALSE(ui_.shown("File name", "text_field"));

  // It opens again in the folder of the last file; an existing name asks first.
  ctx_->toasts = ToastList(ui_.clock().clock());
  click_save();
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("b-existing.log", "selectable"));
  ASSERT_TRUE(ui_.click("Save", "button"));
  ui_.frames(1);
  ASSERT_TRUE(ui_.shown("Replace", "button"));
  ASSERT_TRUE(ui_.click("Keep it", "button"));  // back to the dialog: nothing written
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("File name", "text_field"));
  // After "Keep it" the chosen name is still in the field, so pressing Save again leads to the
  // same question without picking the file a second time.
  ASSERT_TRUE(ui_.click("Save", "button"));
  ui_.frames(1);
  ASSERT_TRUE(ui_.click("Replace", "button"));
  toast = toast_after_frames(ToastKind::Success);
  ASSERT_TRUE(toast);
  EXPECT_EQ(*toast, "Saved 3 lines to " + (dir_ / "b-existing.log").string());

  // Escape closes it without a file.
  click_save();
  ui_.frames(2);
  ASSERT_TRUE(ui_.shown("File name", "text_field"));
  ui_.press(GLFW_KEY_ESCAPE);
  ui_.frames(2);
  EXPECT_FALSE(ui_.shown("File name", "text_field"));
  EXPECT_FALSE(ctx_->files.dialog_open());
  // The folder, the file that was replaced and the new one are what remains. A temporary file left
  // by a save, or a file written by the cancelled dialog, would show up here.
  EXPECT_EQ(dir_.names(), (std::vector<std::string>{"a-folder", "b-existing.log", "new.log"}));
}

// [SECTION] clear on a live stream

ProcessorMessage toolbar_line(std::string text) {
  IncomingLine l;
  l.text = std::move(text);
  return ProcessorMessage::NewLine{std::move(l)};
}

// Unlike the tests on a local stream, this one runs a real processor in the background. Results
// arrive at no fixed time, so each step polls until the lines and the matches agree, and looks at
// the view after that.
TEST_F(LogToolbarTest, ClearingALiveStreamLeavesAConsistentTab) {
  Runtime rt;
  ProcessorStart start = start_processor(
      rt, {}, [] {}, true);
  // The shared stores are fetched before the stream is moved into the view, since start.stream
  // must not be used after that. The sender is a separate member and stays with the test.
  const std::shared_ptr<SearchSvc> svc = start.stream.search_svc();
  const std::shared_ptr<AllLinesStore> all = start.stream.all_lines();
  view_.attach(std::move(start.stream));
  show(view_);
  ui_.frames(2);
  for (int i = 0; i < 20; ++i) {
    ASSERT_TRUE(start.line_tx.send(toolbar_line("alpha " + std::to_string(i))).ok());
  }
  enter_search("alpha");
  // Draws one frame per try, then compares the stored lines with the matches of the one search.
  // Each line sent contains "alpha", so both counts must reach the same number. Waiting for both
  // matters: lines may be stored before their matches are.
  const auto settled = [&](std::size_t lines) {
    ui_.frame();
    const std::size_t n = all->read().size();
    const auto r = svc->read();
    return n == lines && r->searches.size() == 1 &&
           r->matches.at(r->searches[0]->id).size() == lines;
  };
  ASSERT_TRUE(eventually([&] { return settled(20); }));
  ui_.frames(2);
  ASSERT_TRUE(ui_.click("3", "line_number"));
  ASSERT_EQ(view_.bookmarks().lines.size(), 1u);

  ASSERT_TRUE(ui_.click("Clear log data", "icon_button"));
  // A count of 0 still requires one search to be present: clearing drops the lines and their
  // matches but keeps the search, which then applies to the lines that come later.
  ASSERT_TRUE(eventually([&] { return settled(0); }));
  // The bookmark set on a line before the clear must go with it. Left behind, it would point at a
  // line that no longer exists, or at a new one that later takes the same place.
  EXPECT_TRUE(view_.bookmarks().lines.empty());
  EXPECT_TRUE(view_.bookmarks().ids.empty());
  EXPECT_TRUE(svc->read()->minutes.empty());
  ui_.frames(2);
  EXPECT_TRUE(ui_.shown("alpha: 0", "search_entry"));

  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(start.line_tx.send(toolbar_line("alpha again " + std::to_string(i))).ok());
  }
  // Five new matches for five new lines show that the numbering began again. Had the old matches
  // survived the clear, the search would count 25.
  ASSERT_TRUE(eventually([&] { return settled(5); }));
  ui_.frames(3);
  EXPECT_TRUE(ui_.shown("alpha: 5", "search_entry"));
  EXPECT_TRUE(ui_.shown("alpha again 4", "cell"));
}

}  // namespace log_toolbar_test
}  // namespace quorvil::ui
