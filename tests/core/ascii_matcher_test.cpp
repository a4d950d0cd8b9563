// Index: Against the engine, What stays the engine's, Through the wrapper.
//
// Our matcher must give exactly what RE2 gives: every case compares each group with
// RE2's own Match on the same pattern and text.
#include "core/ascii_matcher.h"

#include <gtest/gtest.h>
#include <re2/re2.h>

#include <random>
#include <string>

namespace quorvil {
namespace ascii_matcher_test {

// [SECTION] Against the engine

// The matcher's groups equal RE2's for `pattern` (in RE2's syntax) on each text; the
// matcher must take the pattern.
void expect_engines_groups(const std::string& pattern, const std::vector<std::string>& texts) {
  SCOPED_TRACE("pattern " + pattern);
  RE2::Options options;
  options.set_log_errors(false);
  const RE2 engine(pattern, options);
  ASSERT_TRUE(engine.ok()) << engine.error();
  const auto matcher = AsciiMatcher::compile(pattern, engine.NumberOfCapturingGroups());
  ASSERT_TRUE(matcher.has_value()) << "not taken";
  const std::size_t all = static_cast<std::size_t>(engine.NumberOfCapturingGroups()) + 1;
  for (const std::string& text : texts) {
    SCOPED_TRACE("text '" + text + "'");
    ASSERT_TRUE(matcher->takes(text.size()));
    std::vector<re2::StringPiece> want(all);
    const re2::StringPiece in(text);
    const bool matches =
        engine.Match(in, 0, in.size(), RE2::UNANCHORED, want.data(), static_cast<int>(all));
    std::vector<std::optional<MatchSpan>> got;
    ASSERT_EQ(matcher->match(text, all, got), matches);
    if (!matches) continue;
    ASSERT_EQ(got.size(), all);
    for (std::size_t g = 0; g < all; ++g) {
      SCOPED_TRACE("group " + std::to_string(g));
      if (want[g].data() == nullptr) {
        EXPECT_FALSE(got[g].has_value());
        continue;
      }
      ASSERT_TRUE(got[g].has_value());
      EXPECT_EQ(got[g]->start, static_cast<std::size_t>(want[g].data() - text.data()));
      EXPECT_EQ(got[g]->end - got[g]->start, want[g].size());
    }
  }
}

// Patterns made at random from what the matcher takes, over a small alphabet so that
// they often match, partly match and backtrack.
class PatternMaker {
 public:
  explicit PatternMaker(uint32_t seed) : rng_(seed) {}

  struct Piece {
    std::string text;
    bool nullable;
  };

  Piece alternation(int depth) {
    Piece p = concat(depth);
    while (roll(5) == 0) {
      const Piece q = concat(depth);
      p.text += "|" + q.text;
      p.nullable = p.nullable || q.nullable;
    }
    return p;
  }

  std::string text() {
    static constexpr std::string_view kBytes = "aAbB1 -_[].:=";
    std::string t;
    const int n = roll(4) == 0 ? roll(40) : roll(12);
    for (int i = 0; i < n; ++i) t += kBytes[static_cast<std::size_t>(roll(kBytes.size()))];
    return t;
  }

 private:
  int roll(std::size_t n) { return static_cast<int>(rng_() % n); }
  const char* pick(std::initializer_list<const char*> options) {
    return options.begin()[roll(options.size())];
  }

  Piece concat(int depth) {
    Piece p{"", true};
    const int n = roll(5);
    for (int i = 0; i < n; ++i) {
      const Piece q = item(depth);
      p.text += q.text;
      p.nullable = p.nullable && q.nullable;
    }
    return p;
  }

  Piece item(int depth) {
    const int kind = roll(depth > 2 ? 8 : 11);
    if (kind <= 4)
      return quantified(
          {pick({"a", "b", "A", "1", " ", "-", "_", "\\.", "\\[", "\\]", ":", "="}), false});
    if (kind <= 6) {
      return quantified(
          {pick({".", "\\d", "\\w", "\\s", "\\S", "\\W", "\\D", "[ab]", "[^a]", "[a-c]", "[^\\]]",
                 "[\\d-]", "[]a]", "[^ab1]", "[A-Z]", "[a-]", "[\\w.:-]"}),
           false});
    }
    if (kind == 7) return {pick({"^", "$", "\\b", "\\B", "(?i)", "(?U)", "(?s)", "(?m)"}), true};
    const Piece inner = alternation(depth + 1);
    std::string open = pick({"(", "(?:", "(?P<g>", "(?i:", "(?U:", "(?-i:"});
    if (open == "(?P<g>") open = "(?P<g" + std::to_string(++names_) + ">";
    return quantified({open + inner.text + ")", inner.nullable});
  }

  // The engine's own handling of repeated empty matches is not ours to copy: a piece that
  // can match nothing is repeated only a bounded number of times (which never loops).
  Piece quantified(Piece p) {
    if (roll(3) != 0) return p;
    const char* q = p.nullable ? pick({"?", "??", "{2}", "{1,2}", "{0,3}?"})
                               : pick({"*", "+", "?", "*?", "+?", "??", "{2}", "{1,2}", "{0,3}",
                                       "{2,}", "{1,2}?", "{0,}"});
    return {p.text + q, p.nullable || q[0] == '*' || q[0] == '?' || std::string(q) == "{0,3}" ||
                            std::string(q) == "{0,}"};
  }

  std::mt19937 rng_;
  int names_ = 0;
};

TEST(AsciiMatcher, RandomPatternsGiveTheEnginesGroups) {
  PatternMaker maker(20270105);
  for (int i = 0; i < 3000; ++i) {
    const std::string pattern = maker.alternation(0).text;
    std::vector<std::string> texts;
    for (int t = 0; t < 30; ++t) texts.push_back(maker.text());
    expect_engines_groups(pattern, texts);
    if (HasFatalFailure()) return;
  }
}

TEST(AsciiMatcher, ColumnSetPatternsGiveTheEnginesGroups) {
  // The shapes a column set takes: the generator's pieces, a set cut by hand, a catch-all.
  const std::vector<std::string> patterns = {
      R"(^(?P<date>\S+) (?P<level>[A-Z]+) \[(?P<thread>[^\]]+)\] \S+: (?P<message>\S+ (?P<id>\S+) \D*(?P<number>\d+).*)$)",
      R"((?P<Date>\d{4}-\d{2}-\d{2}\S*)\s+(?P<Level>(?i)INFO|WARN|ERROR|DEBUG|TRACE)\s+(?P<Brackets>\[.*\])\s?(?P<Message>.*))",
      R"((?P<Time>\d{1,2}:\d{2} (AM|PM))\s+(?P<Message>.*))",
      R"((?P<Ip>\b(?:\d{1,3}\.){3}\d{1,3}\b|\b([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}\b))",
      R"((?P<Email>[a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,}))",
      R"((?P<Hex>0x[a-fA-F0-9]+|[a-fA-F0-9]{32}))",
      R"(user[=:](?P<user>"[^"]*"|'[^']*'|\S+))",
      R"((?P<Method>GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH) (?P<path>\S+?)(?:\?(?P<query>\S*))? )",
      R"(^([\w_]+)[=:](.+)$)",
      R"((?P<a>\[.*?\])(?P<b>.*))",
      "(?P<m>.*)",
  };
  const std::vector<std::string> texts = {
      "2024-03-05T14:07:09.120Z INFO [http-worker-6] api.handler: GET /api/v1/items/204102 "
      "status=200 duration_ms=287 user=bob",
      "2024-03-05T14:07:09.120Z ERROR [http-worker-31] db.pool: query failed: connection reset",
      "2024-05-01 12:00:01 warn [main] Starting server on 10.0.0.12 port 8080",
      "11:45 PM job done user='carol x' id=0xDEADbeef",
      "fe80:0:0:0:202:b3ff:fe1e:8329 and 192.168.001.1 from mail me@example.org.",
      "POST /login?next=/home&x=1 HTTP/1.1",
      "key=value=more",
      "[a] [b] rest",
      "",
      "no match here at all",
  };
  for (const std::string& pattern : patterns) expect_engines_groups(pattern, texts);
}

TEST(AsciiMatcher, EveryStateIsVisitedOnce) {
  // Nested repetitions that backtrack without end in a naive matcher end at once here; the
  // engine's answer is still the one given.
  const std::string many_a(2000, 'a');
  expect_engines_groups("(?:a+)+b", {many_a, many_a + "b"});
  expect_engines_groups("(a|aa)*c", {many_a});
  expect_engines_groups(R"((\w+\s?)*$)", {std::string(300, 'x') + " y!"});
}

// [SECTION] What stays the engine's

TEST(AsciiMatcher, DeclinesWhatItDoesNotTake) {
  const char* patterns[] = {
      R"(\pL+)",   R"(\p{Greek})", "[[:alpha:]]+", R"(\x41)",           R"(\x{41})", R"(\101)",
      R"(\Q.*\E)", R"(\C)",        "caf\xc3\xa9",  "[\xc3\xa9]",        "(a*)*",     "(?:a?)+",
      "(a|)+",     "(?:^)*x",      "(?:\\b)+x",    R"((?:x{1000}){3})",
  };
  for (const char* p : patterns) {
    SCOPED_TRACE(p);
    RE2::Options options;
    options.set_log_errors(false);
    const RE2 engine(p, options);
    if (!engine.ok()) continue;  // refused by the engine too: never reaches us
    EXPECT_FALSE(AsciiMatcher::compile(p, engine.NumberOfCapturingGroups()).has_value());
  }
  // Groups numbered otherwise than the engine's.
  EXPECT_FALSE(AsciiMatcher::compile("(a)(b)", 3).has_value());
}

TEST(AsciiMatcher, LongTextsAreLeftToTheEngine) {
  const auto m = AsciiMatcher::compile(R"((\S+) (\S+))", 2);
  ASSERT_TRUE(m.has_value());
  EXPECT_TRUE(m->takes(10'000));
  EXPECT_FALSE(m->takes(std::size_t{1} << 21));
}

// [SECTION] Through the wrapper

TEST(AsciiMatcher, TheWrapperGivesTheEnginesGroupsOnEveryKindOfLine) {
  // Plain lines go to our matcher, the rest (UTF-8, line breaks, invalid bytes, a line too
  // long for it) to the engine: the groups are the engine's on all of them.
  const char* pattern = R"((?<lvl>[A-Z]+) (?<who>\S+) (?<rest>.*))";
  const auto r = Regex::compile(pattern);
  ASSERT_TRUE(r.ok());
  const RE2 engine(translate_named_groups(pattern));
  const std::string texts[] = {
      "x INFO alice did it",
      "INFO caf\xc3\xa9 ok",
      "WARN a b\nc",
      "ERROR bad \xff byte here",
      "DEBUG " + std::string(300'000, 'y') + " end",
  };
  for (const std::string& t : texts) {
    SCOPED_TRACE(t.substr(0, 40));
    std::vector<re2::StringPiece> want(4);
    ASSERT_TRUE(engine.Match(t, 0, t.size(), RE2::UNANCHORED, want.data(), 4));
    std::vector<std::optional<MatchSpan>> got;
    ASSERT_TRUE(r->first_match_groups(t, 4, got));
    for (std::size_t g = 0; g < 4; ++g) {
      ASSERT_TRUE(got[g].has_value());
      EXPECT_EQ(got[g]->start, static_cast<std::size_t>(want[g].data() - t.data()));
      EXPECT_EQ(got[g]->end - got[g]->start, want[g].size());
    }
  }
}

}  // namespace ascii_matcher_test
}  // namespace quorvil
