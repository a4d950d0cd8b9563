// The one wrapper around the regular-expression engine (RE2, linear time, so a
// user's pattern cannot hang the processor).
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace re2 {
class RE2;
}

namespace quorvil {

struct MatchSpan {
  std::size_t start = 0;  // byte offset of the first byte
  std::size_t end = 0;    // byte offset just past the last byte
};

// One named capture group: its name and its group number in the pattern.
struct NamedGroup {
  std::string name;
  int index = 0;
};

// The leftmost-first match of a pattern: the whole match and each capture group
// (group 0 is the whole match); a group that took no part is nullopt.
struct Captures {
  std::vector<std::optional<MatchSpan>> groups;
};

// A compiled pattern. Copies share the compiled program; matching is const and
// safe from any number of threads at once.
class Regex {
 public:
  // Accepts both (?<name>...) and (?P<name>...); rejects duplicate group names.
  // The error names what is wrong; nothing is printed.
  static Result<Regex> compile(std::string_view pattern);

  // The pattern exactly as the user typed it.
  const std::string& pattern() const { return pattern_; }

  // Unanchored: does the text contain a match?
  bool is_match(std::string_view text) const;

  // The leftmost-first match, or nullopt.
  std::optional<Captures> first_match(std::string_view text) const;

  // The groups 0..count-1 of the leftmost-first match (as first_match gives them) into
  // `out`, resized to `count` (at most group_count() + 1); false when nothing matches.
  // Reuses `out`'s storage, and the engine works less for groups it need not report:
  // a column set's pass calls this for every line of a tab.
  bool first_match_groups(std::string_view text, std::size_t count,
                          std::vector<std::optional<MatchSpan>>& out) const;

  // Named groups in the order they appear in the pattern.
  const std::vector<NamedGroup>& named_groups() const;

  // Every non-overlapping match, left to right, as byte offsets. After an empty
  // match the search goes on one whole code point further, so offsets always
  // fall on character boundaries of valid UTF-8.
  template <typename F>
  void for_each_match(std::string_view text, F&& on_match) const {
    std::size_t pos = 0;
    MatchSpan m;
    while (pos <= text.size() && next_match(text, pos, m)) {
      on_match(m);
      pos = m.end > m.start ? m.end : step_code_point(text, m.end);
    }
  }

  std::vector<MatchSpan> all_matches(std::string_view text) const;

  // Number of capture groups, not counting the whole match.
  int group_count() const;

  // Whether the pattern ends in a greedy ".*" (then only closing groups and maybe "$")
  // that first_match_groups skips on lines of ASCII without a line break: such a ".*"
  // takes the rest of the line whatever came before it, so the engine matches the
  // pattern without it and the groups around it end where the line does.
  bool skips_any_tail() const;

 private:
  struct AnyTail;
  // The engine and what is made beside it, shared by every copy: one pointer, so that a
  // copy (a column set in a message, a worker's) costs one count.
  struct Compiled;
  bool next_match(std::string_view text, std::size_t from, MatchSpan& out) const;
  static std::size_t step_code_point(std::string_view text, std::size_t pos);

  std::string pattern_;
  std::shared_ptr<const Compiled> compiled_;
};

// Several compiled patterns tested against a text in one pass: which of them find a
// match anywhere in it. A tab tests every new line against all of its searches, and one
// pass costs about what one pattern costs.
class RegexSet {
 public:
  RegexSet() = default;
  // An error when the engine cannot combine the patterns; each one compiled on its own.
  static Result<RegexSet> compile(const std::vector<const Regex*>& regexes);

  std::size_t size() const { return size_; }

  // Sets `out` to the indices (in the order given to compile) of the patterns that
  // match, ascending. False when the engine could not decide within its memory budget:
  // the caller then tests the patterns one by one.
  bool matching(std::string_view text, std::vector<int>& out) const;

 private:
  struct Impl;
  std::shared_ptr<const Impl> impl_;
  std::size_t size_ = 0;
};

// Compiles a pattern built into the program. Such a pattern that does not compile is a
// broken build, not a user error: the program stops with "Invalid regex".
Regex expect_valid_regex(std::string_view pattern);

// The pattern rewritten into the engine's syntax: (?<name> becomes (?P<name>
// outside character classes and escapes. Exposed for tests.
std::string translate_named_groups(std::string_view pattern);

}  // namespace quorvil
