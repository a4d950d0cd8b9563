#include "model/regex_generator.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace regex_generator_test {

using Marks = std::vector<GeneratedColumnMark>;

TEST(PatternEntry, CompilesOrReportsTheError) {
  auto ok = PatternEntry::make("Level", R"(\b(INFO|WARN)\b)", true, true, false);
  ASSERT_TRUE(ok.ok());
  EXPECT_EQ(ok->label, "Level");
  EXPECT_TRUE(ok->facet);
  EXPECT_TRUE(ok->regex.is_match("x WARN y"));
  EXPECT_FALSE(PatternEntry::make("Bad", "(", false, false, false).ok());
}

GeneratedRegex generate(std::string_view line) {
  auto generated = generate_regex_text({line});
  EXPECT_TRUE(generated.ok()) << line << ": " << generated.error().message();
  return generated.ok() ? std::move(generated).value() : GeneratedRegex{};
}

TEST(RegexGenerator, WorkedExample) {
  const GeneratedRegex g = generate("2024-05-01 12:00:01 INFO [main] Starting server on port 8080");
  EXPECT_EQ(g.expression, R"((?<Date>\d{4}-\d{2}-\d{2}\S*)\s+(?<Time>\d{2}:\d{2}:\d{2}\S*)\s+)"
                          R"((?<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE)\s+(?<Brackets>\[.*\])\s+)"
                          R"((?<String>\w+\S*)\s+(?<String2>\w+\S*)\s?(?<Message>.*))");
  EXPECT_EQ(g.marks, (Marks{{"Level", true}}));
  EXPECT_EQ(g.token_count, 9u);
  EXPECT_EQ(g.regex.pattern(), g.expression);

  // The expression takes the line it was made from apart as intended.
  const auto m =
      g.regex.first_match("2024-05-01 12:00:01 INFO [main] Starting server on port 8080");
  ASSERT_TRUE(m);
  const auto text = [&](int group) {
    const auto& span = m->groups.at(static_cast<std::size_t>(group));
    return std::string("2024-05-01 12:00:01 INFO [main] Starting server on port 8080")
        .substr(span->start, span->end - span->start);
  };
  EXPECT_EQ(text(3), "INFO");
  EXPECT_EQ(text(g.regex.group_count()), "on port 8080");
}

// Each line's expression, or only the part that a case is about when `contains` is set.
TEST(RegexGenerator, TokenKindsAndKeys) {
  struct Case {
    const char* line;
    const char* want;
    bool contains;
  } cases[] = {
      {"", R"((?<Message>.*))", false},
      {"   \t ", R"((?<Message>.*))", false},
      {R"(msg="hello world")", R"(msg[=:](?<Msg>"[^"]*"|'[^']*'|\S+)\s?(?<Message>.*))", false},
      {"[main thread] x", R"((?<Brackets>\[.*\])\s+(?<String>\w+\S*)\s?(?<Message>.*))", false},
      {"level=INFO", R"(level[=:](?<Level>"[^"]*"|'[^']*'|\S+)\s?(?<Message>.*))", false},
      {"user=bob", R"(user[=:](?<User>"[^"]*"|'[^']*'|\S+))", true},
      {"GET /index", R"((?<HttpMethod>GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH))", true},
      {"abc123", R"((?<Number>\d+)\s?(?<Message>.*))", false},
      {"2024-01-01 01/02/2024 03.04.2024",
       R"((?<Date>\d{4}-\d{2}-\d{2}\S*)\s+(?<Date2>\d{2}/\d{2}/\d{4}\S*)\s+)"
       R"((?<Date3>\d{2}\.\d{2}\.\d{4}\S*)\s?(?<Message>.*))",
       false},
      {"a@b.io 10.0.0.1 0xff https://x.io/a", "(?<Email>", true},
      {"a@b.io 10.0.0.1 0xff https://x.io/a", R"(\s+(?<IpAddress>\b(?:\d{1,3}\.){3})", true},
      {"a@b.io 10.0.0.1 0xff https://x.io/a", R"(\s+(?<Hex>0x[a-fA-F0-9]+|)", true},
      {"a@b.io 10.0.0.1 0xff https://x.io/a", R"(\s+(?<Url>https?://)", true},
      {"- -", R"((?<Other>\S+)\s+(?<Other2>\S+)\s?(?<Message>.*))", false},
      // Shaped like key:value or key=value but no key: a time, an address, a number.
      {"12:00:01", R"((?<Time>\d{2}:\d{2}:\d{2}\S*)\s?(?<Message>.*))", false},
      {"http://h/p",
       R"((?<Url>https?://[a-zA-Z0-9.-]+(:\d+)?(/[a-zA-Z0-9._%+-]*)*)\s?(?<Message>.*))", false},
      {"9lives=1", R"((?<Number>\d+)\s?(?<Message>.*))", false},
      {"host:8080", R"(host[=:](?<Host>"[^"]*"|'[^']*'|\S+)\s?(?<Message>.*))", false},
      // A single-quoted span with spaces is one token too.
      {"'a b' c d", R"((?<String>\w+\S*)\s+(?<String2>\w+\S*)\s?(?<Message>.*))", false},
  };
  for (const auto& c : cases) {
    const GeneratedRegex g = generate(c.line);
    if (c.contains) {
      EXPECT_NE(g.expression.find(c.want), std::string::npos) << c.line << " -> " << g.expression;
    } else {
      EXPECT_EQ(g.expression, c.want) << c.line;
    }
  }
}

TEST(RegexGenerator, ColumnMarksAndTokenCounts) {
  struct Case {
    const char* line;
    Marks marks;
    std::size_t tokens;
  } cases[] = {
      {"", {}, 0},
      {"GET /index 200", {{"HttpMethod", true}}, 3},
      {"user=bob level=warn x", {{"User", false}, {"Level", true}}, 3},
      {R"(a="x y z" [p q] r)", {{"A", false}}, 3},
      {"2024-05-01 INFO Starting", {{"Level", true}}, 3},
  };
  for (const auto& c : cases) {
    const GeneratedRegex g = generate(c.line);
    EXPECT_EQ(g.marks, c.marks) << c.line;
    EXPECT_EQ(g.token_count, c.tokens) << c.line;
  }
}

TEST(RegexGenerator, FreeTextEndsTheGroups) {
  // The third free word after the structured fields and everything after it fall into
  // Message.
  const GeneratedRegex g = generate("INFO one two three four");
  EXPECT_EQ(g.expression, R"((?<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE)\s+(?<String>\w+\S*)\s+)"
                          R"((?<String2>\w+\S*)\s?(?<Message>.*))");

  // A structured token resets the run: a=1 between two words keeps going.
  const GeneratedRegex keyed = generate("one a=1 two three four");
  EXPECT_NE(keyed.expression.find("(?<String3>"), std::string::npos) << keyed.expression;
  EXPECT_EQ(keyed.expression.find("(?<String4>"), std::string::npos) << keyed.expression;
}

TEST(RegexGenerator, AtMostSixteenTokens) {
  std::string line;
  for (int i = 0; i < 20; ++i) line += "k" + std::to_string(i) + "=v ";
  const GeneratedRegex g = generate(line);
  EXPECT_EQ(g.token_count, 20u);
  EXPECT_NE(g.expression.find("(?<K15>"), std::string::npos);
  EXPECT_EQ(g.expression.find("(?<K16>"), std::string::npos);
  const auto m = g.regex.first_match(line);
  ASSERT_TRUE(m);
  const auto& message = *m->groups.back();
  EXPECT_EQ(line.substr(message.start, message.end - message.start), "k16=v k17=v k18=v k19=v ");
}

TEST(RegexGenerator, NamesAreNumberedPerBaseName) {
  // A base name is numbered from its second use on; keys are counted as written and
  // capitalised afterwards. Names of the stream's own fields are not avoided: the
  // dialog reports them as reserved.
  struct Case {
    const char* line;
    std::vector<const char*> groups;
  } cases[] = {
      {"a=1 a=2", {"A", "A2", "Message"}},
      {"pod=a container=b", {"Pod", "Container", "Message"}},
      {"01/02/2024 2024-01-01 x=1", {"Date", "Date2", "X", "Message"}},
  };
  for (const auto& c : cases) {
    const GeneratedRegex g = generate(c.line);
    std::vector<std::string> names;
    for (const auto& group : g.regex.named_groups()) names.push_back(group.name);
    EXPECT_EQ(names, std::vector<std::string>(c.groups.begin(), c.groups.end())) << c.line;
  }
}

TEST(RegexGenerator, GroupsThatEndUpWithOneNameDoNotCompile) {
  struct Case {
    const char* line;
    const char* duplicate;
  } cases[] = {
      {"message=started", "Message"},  // beside the catch-all group
      {"2024-01-01 date=x", "Date"},   // a key beside a token kind
      {"a=1 a=2 A=3", "A"},            // "a" and "A" are counted apart
  };
  for (const auto& c : cases) {
    const auto g = generate_regex_text({c.line});
    ASSERT_FALSE(g.ok()) << c.line << " -> " << g->expression;
    EXPECT_NE(g.error().message().find(c.duplicate), std::string::npos)
        << c.line << ": " << g.error().message();
  }
}

TEST(RegexGenerator, SeveralLinesVoteByPosition) {
  // The kind seen most often at a position wins; a key seen there names the group.
  auto g = generate_regex_text({"INFO 42", "WARN abc", "ERROR 7 x"});
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->expression,
            R"((?<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE)\s+(?<Number>\d+)\s+(?<String>\w+\S*))"
            R"(\s?(?<Message>.*))");
  EXPECT_EQ(g->token_count, 3u);

  auto keyed = generate_regex_text({"7", "n=8"});
  ASSERT_TRUE(keyed.ok());
  EXPECT_EQ(keyed->expression, R"(n[=:](?<N>"[^"]*"|'[^']*'|\S+)\s?(?<Message>.*))");
}

TEST(RegexGenerator, PatternTableOrder) {
  const auto table = generator_pattern_table();
  ASSERT_EQ(table.size(), 15u);
  EXPECT_EQ(table.front().label, "Date");
  EXPECT_EQ(table.back().label, "Other");
  // Every token falls into some row: the last one matches anything that is not blank.
  EXPECT_TRUE(table.back().regex.is_match("\xE2\x82\xAC"));
  EXPECT_TRUE(table[5].facet && table[5].listed && table[5].structured);  // Level
  EXPECT_FALSE(table[12].structured);                                     // Number
}

}  // namespace regex_generator_test
}  // namespace quorvil
