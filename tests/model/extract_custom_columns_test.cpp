/*
 * Checks what a CustomColumnConfig yields for the rest of the program: table columns, facet names
 * and an extraction that is either a regex or a list of JSON paths. The tests fill the public
 * fields directly and then ask for the derived value, so nothing has to be called in a set order.
 * The last test fixes the state in which a new column set starts.
 */
#include "model/extract_custom_columns.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace extract_custom_columns_test {

// The facet flag is optional, so a test can tell an unset flag from one set to false.
CustomColumnData custom(std::string key, std::string name, std::optional<bool> facet,
                        bool visible = true) {
  return CustomColumnData{
      LogColumn::custom(std::move(key)), visible, facet, false, std::move(name), ""};
}

TEST(CustomColumnConfig, TableColumnsInOrder) {
  CustomColumnConfig set;
  set.column_data = {
      TableColumn::line(false).to_column_data(), custom("level", "Level", true),
      CustomColumnData{LogColumn::timestamp(), true, std::nullopt, false, "Time", ""}};
  auto columns = set.table_columns();
  ASSERT_EQ(columns.size(), 3u);
  EXPECT_EQ(columns[0], TableColumn::line(false));
  EXPECT_EQ(columns[1].name, "Level");
  EXPECT_EQ(columns[1].ty, LogColumn::custom("level"));
  EXPECT_TRUE(columns[1].is_facet);
  // The stored name "Time" is not carried over for the timestamp column, whereas the custom column
  // above keeps its own name "Level".
  EXPECT_EQ(columns[2].name, "Timestamp");

  EXPECT_TRUE(CustomColumnConfig{}.table_columns().empty());
}

TEST(CustomColumnConfig, FacetNamesAreKeysOfCustomFacetsOnly) {
  CustomColumnConfig set;
  set.column_data = {
      custom("level", "Level", true),
      custom("msg", "Message", false),
      custom("none", "None", std::nullopt),
      CustomColumnData{LogColumn::content(), true, true, false, "Content", ""},
      custom("Pod", "Pod", true, false),
  };
  // A flag that is false or unset leaves a column out, and so does being a built-in column such as
  // content. Being hidden does not: "Pod" is invisible and still counts.
  EXPECT_EQ(set.facet_column_names(), (std::set<std::string>{"level", "Pod"}));
}

TEST(CustomColumnConfig, ColumnExtraction) {
  CustomColumnConfig set;
  set.regex = "(?<level>[A-Z]+) (?<msg>.*)";
  // Both sources are filled so that the extraction type alone decides which one is used.
  set.json_fields = std::vector<std::string>{"ignored"};
  auto regex = set.column_extraction();
  ASSERT_TRUE(regex.ok());
  const auto* r = std::get_if<RegexExtraction>(&*regex);
  ASSERT_NE(r, nullptr) << "Regex sets use the pattern and ignore the paths";
  ASSERT_EQ(r->regex.named_groups().size(), 2u);
  EXPECT_EQ(r->regex.named_groups()[0].name, "level");

  set.extraction_type = ExtractionType::Json;
  auto json = set.column_extraction();
  ASSERT_TRUE(json.ok());
  EXPECT_EQ(std::get<JsonExtraction>(*json).paths, std::vector<std::string>{"ignored"});

  // Unset paths are not an error; they give a JSON extraction with an empty list.
  set.json_fields.reset();
  auto empty = set.column_extraction();
  ASSERT_TRUE(empty.ok());
  EXPECT_TRUE(std::get<JsonExtraction>(*empty).paths.empty());

  CustomColumnConfig broken;
  // The unclosed group shows that a bad pattern comes back as a failed result from
  // column_extraction.
  broken.regex = "(";
  EXPECT_FALSE(broken.column_extraction().ok());
}

TEST(NewColumnSet, AsTheDialogBeginsIt) {
  CustomColumnConfig set = new_column_set();
  EXPECT_EQ(set.name, "");
  EXPECT_EQ(set.regex, "");
  EXPECT_FALSE(set.json_fields.has_value());
  EXPECT_EQ(set.extraction_type, ExtractionType::Regex);
  EXPECT_EQ(set.version, 1);
  EXPECT_EQ(set.column_data, default_column_data(true));
}

}  // namespace extract_custom_columns_test
}  // namespace quorvil
