// Index: Compiling, Matching, A tail that takes the rest of the line.
#include "core/regex.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

namespace quorvil {
namespace regex_test {

// [SECTION] Compiling

TEST(Regex, NamedGroupSyntaxesAndPatternKeptAsTyped) {
  auto r = Regex::compile(R"((?<level>\w+) (?P<msg>.*))");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->pattern(), R"((?<level>\w+) (?P<msg>.*))");
  ASSERT_EQ(r->named_groups().size(), 2u);
  EXPECT_EQ(r->named_groups()[0].name, "level");
  EXPECT_EQ(r->named_groups()[1].name, "msg");
  auto m = r->first_match("x INFO hello");
  ASSERT_TRUE(m);
  ASSERT_TRUE(m->groups[1]);
  EXPECT_EQ(m->groups[1]->start, 0u);
  EXPECT_EQ(m->groups[1]->end, 1u);
}

TEST(Regex, TranslateLeavesClassesEscapesAndLookbehindAlone) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"(?<a>x)", "(?P<a>x)"},
      {R"(\(?<a>)", R"(\(?<a>)"},
      {"[(?<a>]", "[(?<a>]"},
      {"[]](?<a>x)", "[]](?P<a>x)"},
      {"(?<=x)", "(?<=x)"},
      {"(?<!x)", "(?<!x)"},
      // Quoted text is literal up to \E, backslashes included, or to the end.
      {R"(\Q(?<a>\E)", R"(\Q(?<a>\E)"},
      {R"(\Q(?<a>)", R"(\Q(?<a>)"},
      {R"(\Q\E(?<a>x))", R"(\Q\E(?P<a>x))"},
      {R"(\Qa\\E(?<x>b))", R"(\Qa\\E(?P<x>b))"},
      {R"(\Q[\E(?<x>b))", R"(\Q[\E(?P<x>b))"},
      // A POSIX class inside brackets does not close them.
      {"[[:digit:](?<n>)]", "[[:digit:](?<n>)]"},
      {"[^[:alpha:]](?<n>x)", "[^[:alpha:]](?P<n>x)"},
      {"[[:](?<n>x)]", "[[:](?P<n>x)]"},  // "[:" without ":]" is a plain '['
  };
  for (const auto& c : cases) EXPECT_EQ(translate_named_groups(c.in), c.out) << c.in;
}

TEST(Regex, QuotedTextAndPosixClassesMatchAsTyped) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {R"(\Q(?<a>\E)", "(?<a>", true},   {R"(\Q(?<a>\E)", "(?P<a>", false},
      {"[[:digit:](?<n>)]", "P", false}, {"[[:digit:](?<n>)]", "<", true},
      {"[[:digit:](?<n>)]", "7", true},
  };
  for (const auto& c : cases) {
    auto r = Regex::compile(c.pattern);
    ASSERT_TRUE(r.ok()) << c.pattern;
    EXPECT_EQ(r->is_match(c.text), c.match) << c.pattern << " on " << c.text;
    EXPECT_TRUE(r->named_groups().empty()) << c.pattern;
  }
}

TEST(Regex, ErrorsAreValues) {
  for (const char* bad : {"(", "(?<a>x)(?<a>y)", "(?P<a>x)(?<a>y)", "a{2,1}", "(?<=x)"}) {
    auto r = Regex::compile(bad);
    EXPECT_FALSE(r.ok()) << bad;
    if (!r.ok()) {
      EXPECT_FALSE(r.error().message().empty());
    }
  }
}

// [SECTION] Matching

TEST(Regex, AllMatchesStepOverEmptyMatchesByCodePoint) {
  auto r = Regex::compile("x*");
  ASSERT_TRUE(r.ok());
  // "é" is two bytes: an empty match before it must not split it.
  auto spans = r->all_matches("aé");
  std::vector<std::pair<size_t, size_t>> got;
  for (auto s : spans) got.emplace_back(s.start, s.end);
  std::vector<std::pair<size_t, size_t>> want{{0, 0}, {1, 1}, {3, 3}};
  EXPECT_EQ(got, want);

  auto dot = Regex::compile("o");
  ASSERT_TRUE(dot.ok());
  auto hits = dot->all_matches("foo boo");
  ASSERT_EQ(hits.size(), 4u);
  EXPECT_EQ(hits[3].start, 6u);
}

TEST(Regex, InvalidUtf8AndAnchorsAfterFirstMatch) {
  auto r = Regex::compile("^a");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->all_matches("aaa").size(), 1u);  // ^ holds only at the start
  auto any = Regex::compile("");
  ASSERT_TRUE(any.ok());
  EXPECT_EQ(any->all_matches("\xff\xfe").size(), 3u);  // each invalid byte is one step
  EXPECT_TRUE(
      Regex::compile("b")->is_match("a\xff"
                                    "b"));
}

TEST(Regex, GroupThatTookNoPart) {
  auto r = Regex::compile("(?<a>x)|(?<b>y)");
  ASSERT_TRUE(r.ok());
  auto m = r->first_match("y");
  ASSERT_TRUE(m);
  EXPECT_FALSE(m->groups[1]);
  EXPECT_TRUE(m->groups[2]);
}

// Asking for fewer groups, or reusing a list that held another match, gives the same
// spans as the whole match would.
TEST(Regex, FirstMatchGroupsAreThoseOfTheWholeMatch) {
  struct Case {
    const char* pattern;
    const char* text;
  } cases[] = {
      {"(?<a>x)|(?<b>y)", "y"},
      {"^(?P<d>\\S+) (?P<l>[A-Z]+) (?P<m>\\S+ (?P<n>\\d+).*)$", "2024-03-05 INFO GET 42 ok"},
      {"(a)(b)?(?<c>c)", "zzacq"},
      {"(?<w>\\w+)@(?<h>[a-z.]+)", "mail: \xc3\xa9t\xc3\xa9@ex.org now"},
      {"(x*)(?<e>)", "abc"},  // empty groups at the start
      {"(?<a>q)", "no match here"},
      {"(1)(2)(3)(4)(5)(6)(7)(8)(9)(10)(11)(12)(13)(14)(15)(16)(?<z>17)",
       "1234567891011121314151617"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto r = Regex::compile(c.pattern);
    ASSERT_TRUE(r.ok()) << r.error().message();
    const auto whole = r->first_match(c.text);
    const std::size_t all = static_cast<std::size_t>(r->group_count()) + 1;
    for (std::size_t count = 1; count <= all + 1; ++count) {
      SCOPED_TRACE(count);
      // Stale spans from an earlier line must not survive.
      std::vector<std::optional<MatchSpan>> out(all + 2, MatchSpan{7, 9});
      const bool found = r->first_match_groups(c.text, count, out);
      ASSERT_EQ(found, whole.has_value());
      if (!found) continue;
      ASSERT_EQ(out.size(), std::min(count, all));
      for (std::size_t i = 0; i < out.size(); ++i) {
        ASSERT_EQ(out[i].has_value(), whole->groups[i].has_value()) << i;
        if (!out[i]) continue;
        EXPECT_EQ(out[i]->start, whole->groups[i]->start) << i;
        EXPECT_EQ(out[i]->end, whole->groups[i]->end) << i;
      }
    }
  }
}

// [SECTION] A tail that takes the rest of the line

// A final ".*" is skipped on plain lines: every group must still be what the engine
// gives for the whole pattern, on lines the skip applies to and on those it must not
// (a line break, text beyond ASCII, invalid bytes).
TEST(Regex, AFinalAnyTailGivesTheEnginesOwnGroups) {
  struct Case {
    const char* pattern;
    bool skips;
  } cases[] = {
      {R"(^(?P<date>\S+) (?P<level>[A-Z]+) \[(?P<thread>[^\]]+)\] \S+: (?P<message>\S+ (?P<id>\S+) \D*(?P<number>\d+).*)$)",
       true},
      {R"((?<Date>\d{4}-\d{2}-\d{2}\S*)\s+(?<Level>(?i)INFO|WARN|ERROR)\s+(?<Brackets>\[.*\])\s?(?<Message>.*))",
       true},
      {"(?<m>.*)", true},
      {"^.*$", true},
      {"(?<a>x).*", true},
      {"(a)(?<m>(b)(c.*))", true},
      {R"((?<a>\w+)(?:\s+(?<m>.*)))", true},
      {R"((?<a>[^\]]+)\](?<m>.*))", true},
      {R"((?i:(?<l>info)) (?<m>.*)$)", true},
      {R"((?s)(?<a>\w+)(?<m>.*))", true},
      {"(?<a>a|b.*)", false},  // an alternation around the tail
      {"x|(?<m>.*)", false},
      {"(?<m>x.*)?", false},  // a quantifier after it
      {"(?<m>x.*?)", false},  // lazy
      {"(?U)(?<m>x.*)", false},
      {R"((?<m>x\.*))", false},  // not "any character"
      {"(?<m>x[.]*)", false},
      {"(?<m>x.+)", false},
      {R"((?<a>\C).*)", false},
      {R"(\Q.*\E)", false},
      {"(?<m>x.*)y", false},
  };
  const char* texts[] = {
      "2024-03-05T14:07:09Z INFO [http-worker-6] api.handler: GET /healthz/204102 status=200 "
      "duration_ms=287 user=bob",
      "2024-05-01 12:00:01 ERROR [main] Starting server on port 8080",
      "x marks the spot",
      "abc then more",
      "",
      "a",
      "x1\nsecond line",
      "2024-05-01 INFO [m] caf\xc3\xa9 x 1 y",
      "bad \xff byte x",
      "INFO then some",
      "one] two",
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    auto r = Regex::compile(c.pattern);
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(r->skips_any_tail(), c.skips);
    const RE2 engine(translate_named_groups(c.pattern));
    ASSERT_TRUE(engine.ok());
    const std::size_t all = static_cast<std::size_t>(r->group_count()) + 1;
    for (const char* text : texts) {
      SCOPED_TRACE(text);
      const std::string_view t(text);
      std::vector<re2::StringPiece> want(all);
      const bool matches =
          engine.Match(t, 0, t.size(), RE2::UNANCHORED, want.data(), static_cast<int>(all));
      std::vector<std::optional<MatchSpan>> got;
      ASSERT_EQ(r->first_match_groups(t, all, got), matches);
      if (!matches) continue;
      for (std::size_t i = 0; i < all; ++i) {
        ASSERT_EQ(got[i].has_value(), want[i].data() != nullptr) << i;
        if (!got[i]) continue;
        EXPECT_EQ(got[i]->start, static_cast<std::size_t>(want[i].data() - t.data())) << i;
        EXPECT_EQ(got[i]->end, static_cast<std::size_t>(want[i].data() + want[i].size() - t.data()))
            << i;
      }
    }
  }
}

}  // namespace regex_test
}  // namespace quorvil
