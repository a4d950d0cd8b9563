// A matcher of our own for the texts on which a column set spends its time: lines of
// ASCII without a line break.
//
// The engine's submatch search (a backtracker over its byte program, after a first pass of
// its DFA to find the match) costs about a microsecond a line for a column set of six
// groups, most of a load's time at open. This matcher takes the patterns of a plain
// subset of the engine's syntax (literals, classes, ".", anchors, word boundaries,
// groups, alternation, greedy and lazy repetition, the flags i, m, s and U) and finds the
// same leftmost-first match with the same groups, by backtracking in the engine's order of
// preference over a small program whose repeated classes run as one step, with a memory of
// the visited states that keeps the time linear in the text, as the engine's is. Anything
// else, and any text that is not plain ASCII on one line, stays the engine's.
#pragma once

#include <bitset>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "core/regex.h"

namespace quorvil {

class AsciiMatcher {
 public:
  // The matcher for `pattern` (in the engine's syntax, as it compiled), or none when the
  // pattern uses what this matcher does not take or numbers its groups otherwise than
  // the engine's `groups`.
  static std::optional<AsciiMatcher> compile(std::string_view pattern, int groups);

  // Whether a text of `size` bytes is small enough: the memory of visited states grows
  // with the text times the program.
  bool takes(std::size_t size) const { return (size + 1) * memo_rows_ <= kMaxStates; }

  // As Regex::first_match_groups, for a text of ASCII without a line break that takes().
  bool match(std::string_view text, std::size_t count,
             std::vector<std::optional<MatchSpan>>& out) const;

  enum class Op : uint8_t { Class, Run, Split, Jump, Save, Assert, Match };
  enum class Check : uint8_t { BeginText, EndText, WordBoundary, NotWordBoundary };
  struct Inst {
    Op op = Op::Match;
    bool greedy = true;  // Run
    Check check = Check::BeginText;
    uint16_t cls = 0;   // Class, Run: index into classes_
    int32_t x = 0;      // Run: fewest; Split: first choice; Jump: target; Save: slot
    int32_t y = 0;      // Run: most (-1: no bound); Split: second choice
    bool any = false;   // Class, Run: every byte of a line of ASCII without '\n' is in the class
    int32_t memo = -1;  // the row of visited states, for an instruction more than one path reaches
  };
  using ByteClass = std::bitset<128>;

 private:
  static constexpr std::size_t kMaxStates = std::size_t{1} << 20;

  std::vector<Inst> program_;
  std::vector<ByteClass> classes_;
  std::size_t memo_rows_ = 0;
  int groups_ = 0;
  bool anchored_ = false;  // the program starts with "^": only offset 0 can match
  // The bytes a match can start with, when the program must begin with one of them: the
  // other offsets are skipped without a try (a single byte by memchr).
  std::optional<ByteClass> first_;
  int first_byte_ = -1;
};

}  // namespace quorvil
