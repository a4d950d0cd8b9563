// The regular-expression generator of the custom-column dialog: it reads sample lines,
// recognises the kind of each of their first tokens (date, time, level, key=value ...)
// and proposes an expression with one named group per recognised token, followed by a
// catch-all group "Message".
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "core/regex.h"
#include "core/result.h"

namespace quorvil {

// One row of the generator's table of known token kinds.
struct PatternEntry {
  Regex regex;
  std::string label;  // the token kind, the default name of its capture group
  bool facet = false;
  bool listed = false;
  bool structured = false;

  // Compiles the pattern with the engine's default limits.
  static Result<PatternEntry> make(std::string label, std::string_view pattern, bool facet,
                                   bool listed, bool structured);
};

// The table of known token kinds, in the order a token is tested against them; the
// last row matches every token. Built anew on each call.
std::vector<PatternEntry> generator_pattern_table();

// A column the dialog marks after applying the expression: shown, and a facet when
// `facet` is set.
struct GeneratedColumnMark {
  std::string name;  // the capture group's name
  bool facet = false;

  friend bool operator==(const GeneratedColumnMark&, const GeneratedColumnMark&) = default;
};

struct GeneratedRegex {
  std::string expression;  // always ends with the group "Message"
  Regex regex;             // the expression, compiled
  std::vector<GeneratedColumnMark> marks;
  // The number of white-space separated tokens of the (last) sample line, spans in
  // brackets or quotes counting as one.
  std::size_t token_count = 0;
};

// The expression for the sample lines. Each token kind or key names its group, numbered
// from its second use on (Date, Date2, Date3). Names are not made unique beyond that: a
// key that ends up with the name of another group (a key "message" beside the group
// "Message", a key "date" beside a Date token) gives an expression that does not
// compile, which is the error returned; the caller keeps what it had. A key "pod" or
// "container" gives a group of a reserved name, which the dialog points out.
Result<GeneratedRegex> generate_regex_text(const std::vector<std::string_view>& lines);

}  // namespace quorvil
