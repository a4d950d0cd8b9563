// Index: Pattern table, Tokens, Statistics, Assembly.
#include "model/regex_generator.h"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>

#include <fmt/format.h>

#include "model/text_case.h"

namespace quorvil {

// [SECTION] Pattern table

Result<PatternEntry> PatternEntry::make(std::string label, std::string_view pattern, bool facet,
                                        bool listed, bool structured) {
  auto regex = Regex::compile(pattern);
  if (!regex) return regex.error();
  return PatternEntry{std::move(*regex), std::move(label), facet, listed, structured};
}

namespace {

struct PatternRow {
  const char* label;
  const char* pattern;
  bool facet;
  bool listed;
  bool structured;
};

// Earlier rows win: a token is the first kind that matches anywhere in it.
constexpr std::array<PatternRow, 15> kPatternRows{{
    {"Date", R"(\d{4}-\d{2}-\d{2}\S*)", false, false, true},
    {"Date", R"(\d{2}/\d{2}/\d{4}\S*)", false, false, true},
    {"Date", R"(\d{2}\.\d{2}\.\d{4}\S*)", false, false, true},
    {"Time", R"(\d{2}:\d{2}:\d{2}\S*)", false, false, true},
    {"Time", R"(\d{1,2}:\d{2} (AM|PM))", false, false, true},
    {"Level", R"((?i)INFO|WARN|ERROR|DEBUG|TRACE)", true, true, true},
    {"Email", R"([a-zA-Z0-9._%+-]+@[a-zA-Z0-9.-]+\.[a-zA-Z]{2,})", false, false, true},
    {"IpAddress", R"(\b(?:\d{1,3}\.){3}\d{1,3}\b|\b([a-fA-F0-9]{1,4}:){7}[a-fA-F0-9]{1,4}\b)",
     false, false, true},
    {"HttpMethod", R"(GET|POST|PUT|DELETE|HEAD|OPTIONS|PATCH)", true, true, true},
    {"Url", R"(https?://[a-zA-Z0-9.-]+(:\d+)?(/[a-zA-Z0-9._%+-]*)*)", false, false, true},
    {"Hex", R"(0x[a-fA-F0-9]+|[a-fA-F0-9]{32})", false, false, true},
    {"Brackets", R"(\[.*\])", false, false, true},
    {"Number", R"(\d+)", false, false, false},
    {"String", R"(\w+\S*)", false, false, false},
    {"Other", R"(\S+)", false, false, false},
}};

// Spans that stay one token although they hold spaces, in the order they are protected.
constexpr std::array<const char*, 3> kProtectedSpans{R"(\[.*?\])", R"("[^"]*")", R"('[^']*')"};
constexpr std::string_view kSpacePlaceholder = "_#_#_#_";
constexpr const char* kKeyValuePattern = R"(^([\w_]+)[=:](.+)$)";
constexpr std::size_t kMaxTokens = 16;
constexpr std::string_view kGroupSeparator = R"(\s+)";
constexpr std::string_view kMessageTail = R"(\s?(?<Message>.*))";
constexpr std::string_view kMessageOnly = R"((?<Message>.*))";

}  // namespace

std::vector<PatternEntry> generator_pattern_table() {
  std::vector<PatternEntry> table;
  table.reserve(kPatternRows.size());
  for (const auto& row : kPatternRows) {
    // Fixed patterns of the program: one that does not compile is a broken build.
    table.push_back(PatternEntry{expect_valid_regex(row.pattern), row.label, row.facet, row.listed,
                                 row.structured});
  }
  return table;
}

// [SECTION] Tokens

namespace {

void replace_all(std::string& text, std::string_view from, std::string_view to) {
  if (from.empty()) return;
  std::string out;
  std::size_t pos = 0;
  for (std::size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  if (pos == 0) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

struct Restore {
  std::string placeholder;
  std::string original;
};

// Spans in brackets and quotes have their spaces replaced, so that splitting at white
// space keeps each of them one token; the restore list turns them back.
std::string protect_spans(std::string_view line, std::vector<Restore>& restore) {
  std::string current(line);
  for (const char* pattern : kProtectedSpans) {
    const Regex regex = expect_valid_regex(pattern);
    const std::string copy = current;
    regex.for_each_match(copy, [&](const MatchSpan& m) {
      const std::string original = copy.substr(m.start, m.end - m.start);
      std::string placeholder = original;
      replace_all(placeholder, " ", kSpacePlaceholder);
      replace_all(current, original, placeholder);
      restore.push_back({std::move(placeholder), original});
    });
  }
  return current;
}

// Tokens separated by runs of white space (the Unicode property, not only ASCII).
std::vector<std::string_view> split_white_space(std::string_view text) {
  std::vector<std::string_view> tokens;
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const auto length = static_cast<int32_t>(text.size());
  int32_t pos = 0;
  std::optional<int32_t> start;
  while (pos < length) {
    const int32_t here = pos;
    UChar32 c = 0;
    U8_NEXT(s, pos, length, c);
    const bool space = c >= 0 && u_isUWhiteSpace(c);
    if (space && start) {
      tokens.push_back(
          text.substr(static_cast<std::size_t>(*start), static_cast<std::size_t>(here - *start)));
      start.reset();
    } else if (!space && !start) {
      start = here;
    }
  }
  if (start) tokens.push_back(text.substr(static_cast<std::size_t>(*start)));
  return tokens;
}

}  // namespace

// [SECTION] Statistics

namespace {

struct Candidate {
  std::size_t count = 0;
  bool structured = false;
  std::optional<std::string> key;
};

// Position -> table row -> how often a token of that kind stood there.
using Statistics = std::map<std::size_t, std::map<std::size_t, Candidate>>;

// The key of a key=value or key:value token. A time of day (12:00:01) and an address
// (https://host) have the same shape but no key: a key does not start with a digit, and
// "://" follows a scheme.
std::optional<std::string> key_of(std::string_view token, const Regex& key_regex) {
  const auto m = key_regex.first_match(token);
  if (!m || m->groups.size() < 3 || !m->groups[1] || !m->groups[2]) return std::nullopt;
  const std::string_view key =
      token.substr(m->groups[1]->start, m->groups[1]->end - m->groups[1]->start);
  const std::string_view value = token.substr(m->groups[2]->start);
  const char separator = token[m->groups[1]->end];
  if (key.front() >= '0' && key.front() <= '9') return std::nullopt;
  if (separator == ':' && value.substr(0, 2) == "//") return std::nullopt;
  return std::string(key);
}

std::size_t record_line(std::string_view line, const std::vector<PatternEntry>& table,
                        Statistics& stats) {
  std::vector<Restore> restore;
  const std::string protected_line = protect_spans(line, restore);
  const std::vector<std::string_view> tokens = split_white_space(protected_line);
  const Regex key_regex = expect_valid_regex(kKeyValuePattern);

  for (std::size_t p = 0; p < tokens.size() && p < kMaxTokens; ++p) {
    std::string token(tokens[p]);
    for (const auto& r : restore) replace_all(token, r.placeholder, r.original);

    std::optional<std::string> key = key_of(token, key_regex);
    std::size_t row = table.size() - 1;
    for (std::size_t i = 0; i < table.size(); ++i) {
      if (table[i].regex.is_match(token)) {
        row = i;
        break;
      }
    }
    auto [it, added] = stats[p].try_emplace(row);
    if (added) it->second.structured = table[row].structured;
    ++it->second.count;
    if (key && !it->second.key) it->second.key = std::move(key);
  }
  return tokens.size();
}

}  // namespace

// [SECTION] Assembly

namespace {

bool is_letter_or_digit(UChar32 c) {
  return u_isalpha(c) || u_isdigit(c);
}

// A key turned into a group name: every character that is not a letter or digit (of
// any script) becomes "_", and a name that would be empty or start with a digit gets
// "_" in front.
std::string base_name_of_key(std::string_view key) {
  std::string out;
  const auto* s = reinterpret_cast<const uint8_t*>(key.data());
  const auto length = static_cast<int32_t>(key.size());
  int32_t pos = 0;
  while (pos < length) {
    const int32_t here = pos;
    UChar32 c = 0;
    U8_NEXT(s, pos, length, c);
    if (c >= 0 && is_letter_or_digit(c)) {
      out.append(key.substr(static_cast<std::size_t>(here), static_cast<std::size_t>(pos - here)));
    } else {
      out.push_back('_');
    }
  }
  if (out.empty()) return "_";
  UChar32 first = 0;
  int32_t at = 0;
  U8_NEXT(reinterpret_cast<const uint8_t*>(out.data()), at, static_cast<int32_t>(out.size()),
          first);
  if (first >= 0 && u_isdigit(first)) out.insert(out.begin(), '_');
  return out;
}

// The n-th use of a base name in one expression: the name itself, then with 2, 3 ...
// appended (Date, Date2, Date3). Counted per base name as written, so a key "date" and a
// Date token each count once and both end up as "Date": such an expression does not
// compile (duplicate group names), and the dialog keeps what it had.
std::string numbered_name(const std::string& base, std::map<std::string, unsigned>& uses) {
  const unsigned n = ++uses[base];
  return n == 1 ? base : base + std::to_string(n);
}

const Candidate* winner_of(const std::map<std::size_t, Candidate>& candidates, std::size_t& row) {
  const Candidate* best = nullptr;
  for (const auto& [r, c] : candidates) {
    // Among equal counts the earlier row of the table wins.
    if (best == nullptr || c.count > best->count) {
      best = &c;
      row = r;
    }
  }
  return best;
}

}  // namespace

Result<GeneratedRegex> generate_regex_text(const std::vector<std::string_view>& lines) {
  const std::vector<PatternEntry> table = generator_pattern_table();
  Statistics stats;
  std::size_t token_count = 0;
  for (std::string_view line : lines) token_count = record_line(line, table, stats);

  std::vector<std::string> parts;
  std::vector<GeneratedColumnMark> marks;
  std::map<std::string, unsigned> uses;
  unsigned free_text_run = 0;
  for (const auto& [position, candidates] : stats) {
    // Two free-text tokens in a row end the structured part of a line; the rest of it
    // is the message.
    if (free_text_run >= 2) break;
    std::size_t row = 0;
    const Candidate* winner = winner_of(candidates, row);
    if (winner == nullptr) continue;
    ++free_text_run;
    if (winner->key || winner->structured) free_text_run = 0;

    const PatternEntry& entry = table[row];
    std::string name;
    if (winner->key) {
      name = capitalize_first(numbered_name(base_name_of_key(*winner->key), uses));
      parts.push_back(fmt::format(R"({}[=:](?<{}>"[^"]*"|'[^']*'|\S+))", *winner->key, name));
    } else {
      name = numbered_name(entry.label, uses);
      parts.push_back(fmt::format("(?<{}>{})", name, entry.regex.pattern()));
    }
    if (entry.facet || entry.listed || winner->key) marks.push_back({name, entry.facet});
  }

  std::string expression;
  if (parts.empty()) {
    expression = kMessageOnly;
  } else {
    for (std::size_t i = 0; i < parts.size(); ++i) {
      if (i > 0) expression += kGroupSeparator;
      expression += parts[i];
    }
    expression += kMessageTail;
  }

  auto regex = Regex::compile(expression);
  if (!regex) return regex.error();
  return GeneratedRegex{std::move(expression), std::move(regex).value(), std::move(marks),
                        token_count};
}

}  // namespace quorvil
