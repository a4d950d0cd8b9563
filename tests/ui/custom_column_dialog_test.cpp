// Index: The window's fit.
//
// The "Configure custom columns" window drawn headless inside a log view: from a
// line's menu to an applied and stored set, typing names into the column rows, the
// regex row's buttons and colours, and the JSON mode.
#include "ui/custom_column_dialog.h"

#include <GLFW/glfw3.h>
#include <gtest/gtest.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <string>

#include "model/log_line.h"
#include "support/fake_log_service.h"
#include "support/ui/local_tab.h"
#include "support/ui/ui_driver.h"
#include "ui/log_view.h"

namespace quorvil::ui {
namespace custom_column_dialog_test {

using testing::FakeLogService;
using testing::LocalTab;
using testing::UiDriver;

constexpr const char* kWorkedLine = "2024-05-01 12:00:01 INFO [main] Starting server on port 8080";

// The facet columns of each column configuration the tab sent its processor since the
// last call.
std::vector<FacetColumns> column_configs_sent(LocalTab& tab) {
  std::vector<FacetColumns> out;
  for (ProcessorMessage& m : tab.take_sent()) {
    if (auto* update = std::get_if<ProcessorMessage::UpdateColumnConfig>(&m.value)) {
      out.push_back(update->facet_columns);
    }
  }
  return out;
}

class CustomColumnWindowTest : public ::testing::Test {
 protected:
  CustomColumnWindowTest() {
    ui_.set_scene([this] {
      ImGui::SetNextWindowPos({0, 0});
      ImGui::SetNextWindowSize({1600, 800});
      ImGui::Begin("host", nullptr,
                   ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                       ImGuiWindowFlags_NoBringToFrontOnFocus);
      const ImVec2 min = ImGui::GetCursorScreenPos();
      const ImVec2 avail = ImGui::GetContentRegionAvail();
      view_.ui({min, {min.x + avail.x, min.y + avail.y}}, *ctx_);
      ImGui::End();
      // The user made the window tall enough to show all of it at once.
      const std::string dialog = "###custom_columns-" + std::to_string(view_.view_id());
      ImGui::SetWindowSize(dialog.c_str(), {800, 790});
      ImGui::SetWindowPos(dialog.c_str(), {700, 5});
    });
  }

  // The dialog opened from the menu of the cell showing `line`.
  void show_line(const std::string& line) {
    lines_.add_line(line);
    view_.attach(lines_.make_stream());
    ui_.frames(3);
  }

  void open_on(const std::string& line) {
    show_line(line);
    ASSERT_TRUE(ui_.right_click(line, "cell"));
    ASSERT_TRUE(ui_.click("Configure custom columns", "menu_item"));
    ui_.frames(3);  // the window takes its size
    ASSERT_TRUE(dialog().is_open());
  }

  CustomColumnDialog& dialog() { return view_.custom_column_dialog(); }
  const CustomColumnDialogState& state() { return view_.custom_column_dialog().state; }

  const CustomColumnData* column(std::string_view name) {
    for (const auto& c : state().config.column_data) {
      if (c.name == name) return &c;
    }
    return nullptr;
  }

  std::size_t row_of(std::string_view name) {
    const auto& columns = state().config.column_data;
    for (std::size_t i = 0; i < columns.size(); ++i) {
      if (columns[i].name == name) return i;
    }
    ADD_FAILURE() << "no column " << name;
    return 0;
  }

  std::vector<std::string> toast_texts() {
    std::vector<std::string> out;
    for (const Toast& t : ctx_->toasts.current()) out.push_back(t.text);
    return out;
  }

  // A click, and the frame that shows what it did (a button acts on its release, after
  // the rows of that frame were drawn).
  void press_button(std::string_view label, std::string_view kind) {
    ASSERT_TRUE(ui_.click(label, kind)) << label;
    ui_.frames(1);
  }

  // Puts the text cursor at the end of a column's name field.
  void edit_name(std::string_view name) {
    ASSERT_TRUE(ui_.click(name, "column_name")) << name;
    ui_.press(GLFW_KEY_END);
  }

  // Types one character per frame, as a user does.
  void type_slowly(std::string_view text) {
    for (char c : text) ui_.type(std::string(1, c));
    ui_.frames(1);
  }

  // Whether the last frame drew something in `colour`, in the window whose name holds
  // `window` (any window when empty).
  bool drawn_in_colour(ImU32 colour, std::string_view window = {}) const {
    const ImDrawData* data = ui_.draw_data();
    for (int l = 0; data != nullptr && l < data->CmdListsCount; ++l) {
      const ImDrawList* list = data->CmdLists[l];
      if (list->_OwnerName == nullptr ||
          std::string_view(list->_OwnerName).find(window) == std::string_view::npos) {
        continue;
      }
      for (const ImDrawVert& v : list->VtxBuffer) {
        if (v.col == colour) return true;
      }
    }
    return false;
  }

  UiDriver ui_;
  std::unique_ptr<AppContext> ctx_ =
      std::make_unique<AppContext>(std::make_shared<AppConfig>(default_app_config()),
                                   std::make_unique<FakeLogService>(), ui_.clock().clock());
  LocalTab lines_;
  LogView view_{*ctx_};
};

TEST_F(CustomColumnWindowTest, FromASampleLineToAnAppliedSet) {
  open_on(kWorkedLine);
  EXPECT_EQ(state().sample_line, kWorkedLine);
  // The name field has the keyboard at once.
  const WidgetRecord* name = ui_.find("custom_colset_name", "text_field");
  ASSERT_NE(name, nullptr);
  EXPECT_TRUE(name->active);
  ui_.type("Server log");
  EXPECT_EQ(state().config.name, "Server log");
  EXPECT_FALSE(can_apply(state()));  // no regex yet

  press_button("Generate regex", "icon_button");
  EXPECT_EQ(state().config.regex,
            R"((?<Date>\d{4}-\d{2}-\d{2}\S*)\s+(?<Time>\d{2}:\d{2}:\d{2}\S*)\s+)"
            R"((?<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE)\s+(?<Brackets>\[.*\])\s+)"
            R"((?<String>\w+\S*)\s+(?<String2>\w+\S*)\s?(?<Message>.*))");
  // Each column is a row with its example; the Actions column is not listed.
  EXPECT_EQ(ui_.labels("column_name"),
            (std::vector<std::string>{"Line", "Matches", "Timestamp", "Pod", "Container", "Content",
                                      "Date", "Time", "Level", "Brackets", "String", "String2",
                                      "Message"}));
  EXPECT_TRUE(ui_.shown("on port 8080", "example"));
  EXPECT_TRUE(ui_.shown("[main]", "example"));
  EXPECT_FALSE(ui_.shown("The columns Pod, Container are reserved and cannot be used."));

  press_button("Apply", "button");
  EXPECT_FALSE(dialog().is_open());
  ASSERT_TRUE(ctx_->settings->custom_column_config);
  ASSERT_EQ(ctx_->settings->custom_column_config->size(), 1u);
  const auto& [key, stored] = *ctx_->settings->custom_column_config->begin();
  EXPECT_TRUE(parse_uuid(key)) << key;
  EXPECT_EQ(stored.name, "Server log");
  EXPECT_EQ(stored.regex, state().config.regex);
  // The view shows the set's columns, and the processor extracts them.
  EXPECT_EQ(view_.columns(), stored.table_columns());
  EXPECT_EQ(column_configs_sent(lines_),
            (std::vector<FacetColumns>{{"Container", "Level", "Pod"}}));
  EXPECT_FALSE(ui_.shown("custom_colset_name", "text_field"));
}

TEST_F(CustomColumnWindowTest, TypingANewNameKeepsTheRowAndItsGroup) {
  open_on(kWorkedLine);
  press_button("Generate regex", "icon_button");
  const std::size_t level = row_of("Level");
  const ColumnRowId level_row = state().row_ids.at(level);

  // Over the field (in its own window, above its background), the groups stand out;
  // none is the selected one yet.
  const ImU32 selected_colour = IM_COL32(0, 71, 128, 255);
  const ImU32 group_colour =
      ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_PlotLinesHovered]);
  EXPECT_TRUE(drawn_in_colour(group_colour, "##regex"));
  EXPECT_FALSE(drawn_in_colour(selected_colour, "/##regex_"));

  edit_name("Level");
  EXPECT_EQ(state().selected_column, "Level");
  // Every keystroke renames the group and derives the columns again; the field keeps
  // the keyboard all along.
  type_slowly("Sev");
  EXPECT_EQ(state().config.column_data.at(level).name, "LevelSev");
  EXPECT_EQ(state().row_ids.at(level), level_row);
  EXPECT_NE(state().config.regex.find("(?<LevelSev>(?i)INFO"), std::string::npos);
  EXPECT_EQ(column("LevelSev")->facet, true);  // flags kept through the renames
  EXPECT_EQ(state().selected_column, "LevelSev");
  const WidgetRecord* field = ui_.find("LevelSev", "column_name");
  ASSERT_NE(field, nullptr);
  EXPECT_TRUE(field->active);
  EXPECT_TRUE(toast_texts().empty());
  // The group being named is drawn in the selected colour.
  EXPECT_TRUE(drawn_in_colour(selected_colour, "##regex"));

  ui_.press(GLFW_KEY_ESCAPE);
  ui_.frames(1);
  EXPECT_EQ(state().selected_column, "");
}

TEST_F(CustomColumnWindowTest, ARefusedNameIsPutBackInTheField) {
  open_on(kWorkedLine);
  press_button("Generate regex", "icon_button");

  struct Case {
    const char* row;
    const char* typed;  // one character per frame
    const char* name;   // the row's name afterwards
    std::vector<std::string> toasts;
  } cases[] = {
      // The space is refused (one toast), the field goes on from the kept name.
      {"Level", " x", "Levelx", {"Only alphanummeric values are valid."}},
      // "Timestamp" exists already, in another letter case too.
      {"Time", "STAMPz", "TimeSTAMz", {"Column with name TimeSTAMP already exists"}},
      // A built-in column keeps its name without a word.
      {"Line", "x", "Line", {}},
  };
  for (const auto& c : cases) {
    ui_.clock().advance(std::chrono::seconds(5));  // the earlier toasts are gone
    ui_.frames(1);
    edit_name(c.row);
    type_slowly(c.typed);
    EXPECT_TRUE(ui_.shown(c.name, "column_name")) << c.row;
    EXPECT_TRUE(column(c.name)) << c.row;
    EXPECT_EQ(toast_texts(), c.toasts) << c.row;
    ui_.press(GLFW_KEY_ENTER);
  }
  EXPECT_NE(state().config.regex.find("(?<Levelx>"), std::string::npos);
  EXPECT_NE(state().config.regex.find("(?<TimeSTAMz>"), std::string::npos);
}

TEST_F(CustomColumnWindowTest, DraggingARowByItsGripMovesTheColumn) {
  open_on(kWorkedLine);
  press_button("Generate regex", "icon_button");
  const ColumnRowId level_row = state().row_ids.at(row_of("Level"));
  const WidgetRecord* grip = ui_.find("Level", "drag_handle");
  const WidgetRecord* first = ui_.find("Line", "drag_handle");
  ASSERT_NE(grip, nullptr);
  ASSERT_NE(first, nullptr);
  ui_.drag(grip->center(), {grip->center().x, first->min.y - 2}, 8);
  ui_.frames(1);
  // Above the first listed row; the unlisted Actions column keeps its place.
  std::vector<std::string> names;
  for (const auto& c : state().config.column_data) names.push_back(c.name);
  EXPECT_EQ(names, (std::vector<std::string>{"Actions", "Level", "Line", "Matches", "Timestamp",
                                             "Pod", "Container", "Content", "Date", "Time",
                                             "Brackets", "String", "String2", "Message"}));
  EXPECT_EQ(state().row_ids.at(1), level_row);
  EXPECT_EQ(ui_.labels("column_name").front(), "Level");
}

TEST_F(CustomColumnWindowTest, ApplyWaitsForANameAndARegexThatCompiles) {
  open_on("INFO hello");
  ASSERT_TRUE(ui_.click("regex", "text_field"));
  ui_.type("(?<level>\\w+) (?<msg>.*)");
  ui_.frames(1);
  const std::vector<std::string> rows = ui_.labels("column_name");
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(std::vector<std::string>(rows.end() - 2, rows.end()),
            (std::vector<std::string>{"level", "msg"}));
  // A default column but no name: Apply does nothing.
  dialog().state.config.column_data.back().is_default = true;
  press_button("Apply", "button");
  EXPECT_TRUE(dialog().is_open());
  EXPECT_FALSE(ctx_->settings->custom_column_config);

  ASSERT_TRUE(ui_.click("custom_colset_name", "text_field"));
  ui_.type("Mine");
  ASSERT_TRUE(ui_.click("regex", "text_field"));
  ui_.press(GLFW_KEY_END);
  ui_.type("(");  // no longer compiles
  press_button("Apply", "button");
  EXPECT_TRUE(dialog().is_open());
  EXPECT_FALSE(ctx_->settings->custom_column_config);

  ASSERT_TRUE(ui_.click("regex", "text_field"));
  ui_.press(GLFW_KEY_END);
  ui_.press(GLFW_KEY_BACKSPACE);
  press_button("Apply", "button");
  EXPECT_FALSE(dialog().is_open());
  ASSERT_TRUE(ctx_->settings->custom_column_config);
  EXPECT_EQ(ctx_->settings->custom_column_config->begin()->second.regex,
            "(?<level>\\w+) (?<msg>.*)");
}

TEST_F(CustomColumnWindowTest, ReservedGroupNamesAreShownAndBlockApply) {
  open_on("a b");
  dialog().state.config.name = "set";
  ASSERT_TRUE(ui_.click("regex", "text_field"));
  ui_.type("(?<Pod>\\w+) (?<Message>.*)");
  ui_.frames(1);
  EXPECT_TRUE(ui_.shown("The columns Pod, Container are reserved and cannot be used.", "text"));
  EXPECT_FALSE(can_apply(state()));
  // While the field is typed in, its groups are shown in colour below it.
  const ImU32 group_colour =
      ImGui::ColorConvertFloat4ToU32(ImGui::GetStyle().Colors[ImGuiCol_PlotLinesHovered]);
  EXPECT_TRUE(drawn_in_colour(group_colour, "##regex_preview"));
  EXPECT_FALSE(drawn_in_colour(group_colour, "/##regex_"));  // the field draws its own text
}

TEST_F(CustomColumnWindowTest, CopyPutsTheRegexOnTheClipboard) {
  open_on(kWorkedLine);
  press_button("Copy to clipboard", "icon_button");
  EXPECT_EQ(ui_.clipboard(), "");  // an empty regex is copied too, with the toast
  EXPECT_EQ(toast_texts(), (std::vector<std::string>{"Regex copied to clipboard"}));
  press_button("Generate regex", "icon_button");
  press_button("Copy to clipboard", "icon_button");
  EXPECT_EQ(ui_.clipboard(), state().config.regex);
}

TEST_F(CustomColumnWindowTest, AJsonLineListsItsFields) {
  open_on(R"({"level":"info","http":{"method":"GET"}})");
  EXPECT_FALSE(ui_.shown("Regex:", "text"));
  EXPECT_FALSE(ui_.shown("Generate regex", "icon_button"));
  const std::vector<std::string> names = ui_.labels("column_name");
  EXPECT_EQ(std::vector<std::string>(names.end() - 2, names.end()),
            (std::vector<std::string>{"Http.method", "Level"}));
  EXPECT_TRUE(ui_.shown("GET", "example"));

  // Any title is fine here: the column keeps reading its field.
  edit_name("Level");
  type_slowly(" of log");
  EXPECT_EQ(column("Level of log")->ty, LogColumn::custom("level"));
  EXPECT_FALSE(can_apply(state()));
  dialog().state.config.name = "json";
  ui_.frames(1);
  press_button("Apply", "button");
  EXPECT_EQ(ctx_->settings->custom_column_config->begin()->second.json_fields,
            (std::vector<std::string>{"http.method", "level"}));
  EXPECT_EQ(view_.columns(), ctx_->settings->custom_column_config->begin()->second.table_columns());
  EXPECT_EQ(column_configs_sent(lines_).size(), 1u);
}

TEST_F(CustomColumnWindowTest, EditingAStoredSetHidesTheSampleAndLocksTheRegex) {
  CustomColumnConfig stored;
  stored.name = "stored";
  stored.regex = R"((?<level>\w+) (?<msg>.*))";
  stored.column_data = default_column_data(false);
  CustomColumnData msg;
  msg.ty = LogColumn::custom("msg");
  msg.name = "msg";
  msg.is_default = true;
  stored.column_data.push_back(msg);
  ctx_->settings->custom_column_config.emplace();
  (*ctx_->settings->custom_column_config)["k"] = stored;
  show_line("INFO hello");
  // The toolbar's list of stored sets opens it for editing.
  press_button("Custom column sets", "icon_button");
  press_button("Edit", "icon_button");
  ui_.frames(2);
  ASSERT_TRUE(dialog().is_open());
  EXPECT_EQ(state().editing_key, "k");
  EXPECT_FALSE(ui_.shown("Log line:", "text"));
  press_button("Generate regex", "icon_button");
  EXPECT_EQ(state().config.regex, stored.regex);  // disabled

  edit_name("msg");
  type_slowly("2");
  ui_.press(GLFW_KEY_ENTER);
  press_button("Apply", "button");
  ASSERT_EQ(ctx_->settings->custom_column_config->size(), 1u);
  const CustomColumnConfig& written = ctx_->settings->custom_column_config->at("k");
  EXPECT_EQ(written.regex, R"((?<level>\w+) (?<msg2>.*))");
  EXPECT_EQ(view_.columns(), written.table_columns());
}

// [SECTION] The window's fit

// The dialog drawn alone on a small display, at its own default size and place, as a
// user first sees it; its state is set up through the dialog's rules.
class CustomColumnFitTest : public ::testing::Test {
 protected:
  static UiDriver::Options options(float zoom, ImVec2 display = {800, 600}) {
    UiDriver::Options o;
    o.display = display;
    o.zoom = zoom;
    return o;
  }

  void draw_dialog(UiDriver& ui) {
    ui.set_scene([&] { dialog_.ui(ctx_, 7); });
  }

  void open_generated(UiDriver& ui, const char* line = kWorkedLine) {
    draw_dialog(ui);
    quorvil::open_from_line(dialog_.state, line);
    handle_signals(dialog_.state, {.generate_requested = true});
    dialog_.state.config.name = "Server";
    ui.frames(3);
  }

  static ImGuiWindow* window_named(std::string_view part) {
    for (ImGuiWindow* w : ImGui::GetCurrentContext()->Windows) {
      if (w->WasActive && std::string_view(w->Name).find(part) != std::string_view::npos) {
        return w;
      }
    }
    return nullptr;
  }

  AppContext ctx_{std::make_shared<AppConfig>(default_app_config()),
                  std::make_unique<FakeLogService>()};
  CustomColumnDialog dialog_;
};

TEST_F(CustomColumnFitTest, ApplyIsInViewAtEveryZoom) {
  for (const float zoom : {0.2f, 0.5f, 1.0f, 1.3f, 2.0f, 3.0f, 4.2f, 5.0f}) {
    UiDriver ui(options(zoom));
    open_generated(ui);
    const WidgetRecord* apply = ui.find("Apply", "button");
    ASSERT_NE(apply, nullptr) << "zoom " << zoom;
    // Whole, not cut by the window's edge, and on the display.
    EXPECT_NEAR(apply->max.y - apply->min.y, ImGui::GetFrameHeight(), 1.0f) << "zoom " << zoom;
    EXPECT_GE(apply->min.x, 0.0f) << "zoom " << zoom;
    EXPECT_GE(apply->min.y, 0.0f) << "zoom " << zoom;
    EXPECT_LE(apply->max.x, 800.0f) << "zoom " << zoom;
    EXPECT_LE(apply->max.y, 600.0f) << "zoom " << zoom;
    const ImGuiWindow* window = window_named("###custom_columns-7");
    ASSERT_NE(window, nullptr);
    EXPECT_GE(window->Pos.y, 0.0f) << "zoom " << zoom;
    EXPECT_LE(window->Pos.x + window->Size.x, 800.0f) << "zoom " << zoom;
    EXPECT_LE(window->Pos.y + window->Size.y, 600.0f) << "zoom " << zoom;
  }
}

TEST_F(CustomColumnFitTest, TheRegexRowFitsAndTheExpressionWraps) {
  UiDriver ui(options(1.0f));
  open_generated(ui);
  const WidgetRecord* copy = ui.find("Copy to clipboard", "icon_button");
  ASSERT_NE(copy, nullptr);
  const WidgetRecord* generate = ui.find("Generate regex", "icon_button");
  ASSERT_NE(generate, nullptr);
  // Records are cut to what shows: the copy button shows as wide as its neighbour (the
  // icons are equally wide), nothing of it cut at the right.
  EXPECT_NEAR(copy->max.x - copy->min.x, generate->max.x - generate->min.x, 0.5f);
  EXPECT_GT(copy->min.x, generate->max.x - 0.5f);
  const ImGuiWindow* field = window_named("##regex_");
  ASSERT_NE(field, nullptr);
  // The generated expression is longer than the field is wide: it takes several lines,
  // each inside the field.
  float lowest = 0;
  bool beyond = false;
  for (const ImDrawVert& v : field->DrawList->VtxBuffer) {
    if ((v.col >> IM_COL32_A_SHIFT) == 0) continue;
    beyond = beyond || v.pos.x > field->InnerClipRect.Max.x + 1;
    lowest = std::max(lowest, v.pos.y);
  }
  EXPECT_FALSE(beyond);
  EXPECT_GT(lowest, field->Pos.y + ImGui::GetTextLineHeight() * 2);
}

TEST_F(CustomColumnFitTest, ARegexThatDoesNotCompileSaysWhy) {
  UiDriver ui(options(1.0f, {1600, 800}));
  draw_dialog(ui);
  quorvil::open_from_line(dialog_.state, "a x");
  dialog_.state.config.name = "set";
  dialog_.state.config.regex = "(?<a>[x";
  handle_signals(dialog_.state, {.regex_changed = true});
  ui.frames(2);
  EXPECT_FALSE(can_apply(dialog_.state));
  // The engine's message, under the field; it quotes only the expression.
  ASSERT_FALSE(dialog_.state.regex_error.empty());
  const std::string reason_text = dialog_.state.regex_error;
  const WidgetRecord* reason = ui.find(reason_text, "text");
  ASSERT_NE(reason, nullptr);
  EXPECT_NE(dialog_.state.regex_error.find("[x"), std::string::npos);
  const WidgetRecord* field = ui.find("regex", "text_field");
  ASSERT_NE(field, nullptr);
  EXPECT_GT(reason->min.y, field->max.y - 1);
  // The expression is drawn in the text colour, not in the hint's dim colour.
  const ImGuiWindow* field_window = window_named("##regex_");
  ASSERT_NE(field_window, nullptr);
  bool text_colour = false;
  bool hint_colour = false;
  for (const ImDrawVert& v : field_window->DrawList->VtxBuffer) {
    text_colour = text_colour || v.col == ImGui::GetColorU32(ImGuiCol_Text);
    hint_colour = hint_colour || v.col == ImGui::GetColorU32(ImGuiCol_TextDisabled) ||
                  v.col == IM_COL32(160, 160, 160, 255);
  }
  EXPECT_TRUE(text_colour);
  EXPECT_FALSE(hint_colour);

  // Mended, the reason goes.
  dialog_.state.config.regex = "(?<a>[x])";
  handle_signals(dialog_.state, {.regex_changed = true});
  ui.frames(2);
  EXPECT_TRUE(dialog_.state.regex_error.empty());
  EXPECT_EQ(ui.find(reason_text, "text"), nullptr);
}

TEST_F(CustomColumnFitTest, EscapeClosesTheDialogButFirstLeavesAField) {
  UiDriver ui(options(1.0f, {1600, 800}));
  open_generated(ui);
  ASSERT_TRUE(ui.click("custom_colset_name", "text_field"));
  ui.frames(1);
  ui.press(GLFW_KEY_ESCAPE);
  ui.frames(1);
  EXPECT_TRUE(dialog_.is_open());  // the first Escape left the name field
  ui.press(GLFW_KEY_ESCAPE);
  ui.frames(1);
  EXPECT_FALSE(dialog_.is_open());
}

}  // namespace custom_column_dialog_test
}  // namespace quorvil::ui
