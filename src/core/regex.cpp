// Index: A tail that takes the rest of the line, RegexSet.
#include "core/regex.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>

#include "core/ascii_matcher.h"
#include "core/logging.h"

namespace quorvil {

namespace {

// Just past the quoted text ("\Q...\E") that starts at `at`: past its "\E", or the end, as
// quoted text without one runs to the end. Backslashes inside are literal.
std::size_t quoted_end(std::string_view p, std::size_t at) {
  const std::size_t end = p.find("\\E", at + 2);
  return end == std::string_view::npos ? p.size() : end + 2;
}

// Just past the character class that opens at `at` (or the end, when nothing closes it): a
// ']' right after '[' or '[^' is a member, as is an escaped one, and a POSIX class such as
// [:digit:] inside does not close it ("[:" without a later ":]" is a plain '[').
std::size_t class_end(std::string_view p, std::size_t at) {
  std::size_t j = at + 1;
  if (j < p.size() && p[j] == '^') ++j;
  if (j < p.size() && p[j] == ']') ++j;
  while (j < p.size() && p[j] != ']') {
    const std::size_t posix = p.substr(j, 2) == "[:" ? p.find(":]", j + 2) : std::string_view::npos;
    j = p[j] == '\\' ? j + 2 : posix != std::string_view::npos ? posix + 2 : j + 1;
  }
  return std::min(j + 1, p.size());
}

}  // namespace

std::string translate_named_groups(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    // Quoted text and classes stand as they are.
    if (p.substr(i, 2) == "\\Q" || c == '[') {
      const std::size_t stop = c == '[' ? class_end(p, i) : quoted_end(p, i);
      out.append(p.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (c == '\\' && i + 1 < p.size()) {
      out += c;
      out += p[++i];
      continue;
    }
    // "(?<" followed by a name character (not "=" or "!", which are look-behinds).
    if (c == '(' && p.substr(i, 3) == "(?<" && i + 3 < p.size() && p[i + 3] != '=' &&
        p[i + 3] != '!') {
      out += "(?P<";
      i += 2;
      continue;
    }
    out += c;
  }
  return out;
}

// [SECTION] A tail that takes the rest of the line
//
// Column sets end in a catch-all group, "(?<Message>.*)" or "(?P<message>...\S+.*)$": the
// engine's submatch search then walks the whole line byte by byte, which costs more than
// everything before it. On a line of ASCII without a line break, ".*" matches whatever
// follows, so every way the rest of the pattern matches goes on to a whole match: the
// leftmost-first match is the head's own, with the groups around ".*" stretched to the
// line's end.

struct Regex::AnyTail {
  re2::RE2 head;            // the pattern without its ".*" and final "$"
  std::vector<int> groups;  // the capture groups that close after ".*"
  AnyTail(const std::string& pattern, const RE2::Options& options) : head(pattern, options) {}
};

struct Regex::Compiled {
  re2::RE2 re;
  std::vector<NamedGroup> named_groups;
  std::unique_ptr<const AnyTail> tail;  // null when the pattern has no such tail
  // Our own matcher for lines of ASCII without a line break (core/ascii_matcher.h); none
  // when the pattern uses what it does not take.
  std::optional<AsciiMatcher> ascii;
  Compiled(const std::string& pattern, const RE2::Options& options) : re(pattern, options) {}
};

namespace {

struct TailCut {
  std::string head;
  std::vector<int> groups;
};

// The pattern (in the engine's syntax) cut before a final greedy ".*", or none when it
// has no such tail or uses what the cut cannot vouch for: the ungreedy flag, single bytes
// ("\\C"), an alternation around the tail. The other flags change nothing on a line
// without a line break.
std::optional<TailCut> cut_any_tail(std::string_view p) {
  struct Open {
    int group = 0;  // 0: not capturing
    bool alternation = false;
  };
  std::vector<Open> open;
  bool top_alternation = false;
  int groups = 0;
  // The last ".", with the groups open there, and what the tokens since then were.
  std::size_t dot_at = std::string_view::npos;
  std::vector<Open> open_at_dot;
  enum class Last { Other, Dot, DotStar, Close, End } last = Last::Other;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    const Last before = last;
    last = Last::Other;
    if (p.substr(i, 2) == "\\Q") {
      i = quoted_end(p, i) - 1;
      continue;
    }
    switch (c) {
      case '\\':
        if (i + 1 < p.size() && p[i + 1] == 'C') return std::nullopt;
        ++i;
        break;
      case '[':
        i = class_end(p, i) - 1;
        break;
      case '(':
        if (p.substr(i, 4) == "(?P<") {
          open.push_back({++groups, false});
          i = p.find('>', i);
          if (i == std::string_view::npos) return std::nullopt;
        } else if (p.substr(i, 2) == "(?") {
          // Flags, alone or opening a group: of them only U (ungreedy) changes what the
          // tail takes on a plain line.
          std::size_t j = i + 2;
          while (j < p.size() && std::string_view("imsU-").find(p[j]) != std::string_view::npos) {
            if (p[j] == 'U') return std::nullopt;
            ++j;
          }
          if (j >= p.size() || (p[j] != ':' && p[j] != ')')) return std::nullopt;
          if (p[j] == ':') open.push_back({0, false});
          i = j;
        } else {
          open.push_back({++groups, false});
        }
        break;
      case ')':
        if (open.empty()) return std::nullopt;
        open.pop_back();
        if (before == Last::DotStar || before == Last::Close) last = Last::Close;
        break;
      case '|':
        (open.empty() ? top_alternation : open.back().alternation) = true;
        break;
      case '.':
        dot_at = i;
        open_at_dot = open;
        last = Last::Dot;
        break;
      case '*':
        if (before == Last::Dot) last = Last::DotStar;
        break;
      case '$':
        if (before == Last::DotStar || before == Last::Close) last = Last::End;
        break;
      default:
        break;
    }
  }
  if (last != Last::DotStar && last != Last::Close && last != Last::End) return std::nullopt;
  if (!open.empty() || top_alternation) return std::nullopt;
  // After ".*" come only the ')' of the groups open at the dot, then perhaps "$".
  const std::size_t closers = (last == Last::End ? p.size() - 1 : p.size()) - (dot_at + 2);
  if (closers != open_at_dot.size()) return std::nullopt;
  TailCut cut;
  for (const Open& o : open_at_dot) {
    if (o.alternation) return std::nullopt;
    if (o.group != 0) cut.groups.push_back(o.group);
  }
  cut.head = std::string(p.substr(0, dot_at)) + std::string(closers, ')');
  return cut;
}

// Every byte ASCII and none a line break: ".*" takes all of such a text.
bool plain_line(std::string_view text) {
  const char* s = text.data();
  std::size_t n = text.size();
  constexpr uint64_t kHigh = 0x8080808080808080ULL;
  constexpr uint64_t kOnes = 0x0101010101010101ULL;
  constexpr uint64_t kBreaks = kOnes * '\n';
  while (n >= 8) {
    uint64_t w;
    std::memcpy(&w, s, 8);
    const uint64_t x = w ^ kBreaks;  // a zero byte where a line break was
    if (((w | ((x - kOnes) & ~x)) & kHigh) != 0) return false;
    s += 8;
    n -= 8;
  }
  for (; n > 0; --n, ++s) {
    if (static_cast<unsigned char>(*s) >= 0x80 || *s == '\n') return false;
  }
  return true;
}

}  // namespace

Result<Regex> Regex::compile(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  std::string translated = translate_named_groups(pattern);
  auto compiled = std::make_shared<Compiled>(translated, options);
  const RE2& re = compiled->re;
  if (!re.ok()) {
    return Error("Invalid regular expression: " + re.error());
  }
  std::set<std::string> seen;
  for (const auto& [index, name] : re.CapturingGroupNames()) {
    if (!seen.insert(name).second) {
      return Error("Invalid regular expression: duplicate capture group name '" + name + "'");
    }
    compiled->named_groups.push_back({name, index});
  }  // CapturingGroupNames is ordered by group number, which is pattern order.
  if (auto cut = cut_any_tail(translated)) {
    auto tail = std::make_unique<AnyTail>(cut->head, options);
    // The head keeps every group, numbered as in the pattern.
    if (tail->head.ok() && tail->head.NumberOfCapturingGroups() == re.NumberOfCapturingGroups()) {
      tail->groups = std::move(cut->groups);
      compiled->tail = std::move(tail);
    }
  }
  compiled->ascii = AsciiMatcher::compile(translated, re.NumberOfCapturingGroups());
  Regex r;
  r.pattern_ = std::string(pattern);
  r.compiled_ = std::move(compiled);
  return r;
}

const std::vector<NamedGroup>& Regex::named_groups() const {
  return compiled_->named_groups;
}

bool Regex::skips_any_tail() const {
  return compiled_->tail != nullptr;
}

bool Regex::is_match(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), compiled_->re);
}

int Regex::group_count() const {
  return compiled_->re.NumberOfCapturingGroups();
}

std::optional<Captures> Regex::first_match(std::string_view text) const {
  Captures c;
  if (!first_match_groups(text, static_cast<std::size_t>(group_count()) + 1, c.groups)) {
    return std::nullopt;
  }
  return c;
}

bool Regex::first_match_groups(std::string_view text, std::size_t count,
                               std::vector<std::optional<MatchSpan>>& out) const {
  count = std::min(count, static_cast<std::size_t>(group_count()) + 1);
  const Compiled& c = *compiled_;
  const bool plain = (c.ascii || c.tail) && plain_line(text);
  if (plain && c.ascii && c.ascii->takes(text.size())) return c.ascii->match(text, count, out);
  // Most sets have a handful of groups: their pieces live on the stack.
  constexpr std::size_t kOnStack = 16;
  std::array<re2::StringPiece, kOnStack> on_stack;
  std::vector<re2::StringPiece> on_heap;
  re2::StringPiece* pieces = on_stack.data();
  if (count > kOnStack) {
    on_heap.resize(count);
    pieces = on_heap.data();
  }
  const re2::StringPiece input(text.data(), text.size());
  const bool cut = c.tail && plain;
  const re2::RE2& engine = cut ? c.tail->head : c.re;
  if (!engine.Match(input, 0, input.size(), RE2::UNANCHORED, pieces, static_cast<int>(count))) {
    return false;
  }
  if (cut && count > 0) {
    // The whole match and the groups around ".*" run to the line's end.
    const auto to_end = [&](re2::StringPiece& piece) {
      piece = re2::StringPiece(piece.data(), text.data() + text.size() - piece.data());
    };
    to_end(pieces[0]);
    for (const int group : c.tail->groups) {
      const auto k = static_cast<std::size_t>(group);
      if (k < count && pieces[k].data() != nullptr) to_end(pieces[k]);
    }
  }
  out.resize(count);
  for (std::size_t i = 0; i < count; ++i) {
    const re2::StringPiece& piece = pieces[i];
    if (piece.data() == nullptr) {
      out[i].reset();
    } else {
      const auto start = static_cast<std::size_t>(piece.data() - text.data());
      out[i] = MatchSpan{start, start + piece.size()};
    }
  }
  return true;
}

bool Regex::next_match(std::string_view text, std::size_t from, MatchSpan& out) const {
  re2::StringPiece input(text.data(), text.size());
  re2::StringPiece whole;
  if (!compiled_->re.Match(input, from, input.size(), RE2::UNANCHORED, &whole, 1)) return false;
  out.start = static_cast<std::size_t>(whole.data() - text.data());
  out.end = out.start + whole.size();
  return true;
}

std::size_t Regex::step_code_point(std::string_view text, std::size_t pos) {
  if (pos >= text.size()) return pos + 1;
  auto lead = static_cast<unsigned char>(text[pos]);
  std::size_t len = lead < 0x80           ? 1
                    : (lead >> 5) == 0x6  ? 2
                    : (lead >> 4) == 0xE  ? 3
                    : (lead >> 3) == 0x1E ? 4
                                          : 1;
  // Only step a whole sequence when its continuation bytes are really there.
  for (std::size_t k = 1; k < len; ++k) {
    if (pos + k >= text.size() || (static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) {
      return pos + 1;
    }
  }
  return pos + len;
}

std::vector<MatchSpan> Regex::all_matches(std::string_view text) const {
  std::vector<MatchSpan> out;
  for_each_match(text, [&](const MatchSpan& m) { out.push_back(m); });
  return out;
}

// [SECTION] RegexSet

struct RegexSet::Impl {
  explicit Impl(const RE2::Options& options) : set(options, RE2::UNANCHORED) {}
  RE2::Set set;
};

Result<RegexSet> RegexSet::compile(const std::vector<const Regex*>& regexes) {
  RE2::Options options;
  options.set_log_errors(false);
  auto impl = std::make_shared<Impl>(options);
  for (const Regex* r : regexes) {
    std::string error;
    if (impl->set.Add(translate_named_groups(r->pattern()), &error) < 0) {
      return Error("Invalid regular expression: " + error);
    }
  }
  if (!impl->set.Compile()) return Error("The patterns cannot be combined");
  RegexSet out;
  out.impl_ = std::move(impl);
  out.size_ = regexes.size();
  return out;
}

bool RegexSet::matching(std::string_view text, std::vector<int>& out) const {
  out.clear();
  if (!impl_) return size_ == 0;
  RE2::Set::ErrorInfo info{};
  if (impl_->set.Match(re2::StringPiece(text.data(), text.size()), &out, &info)) {
    std::sort(out.begin(), out.end());
    return true;
  }
  // No match is reported the same way as a failure; only the error kind tells them apart.
  return info.kind == RE2::Set::kNoError;
}

Regex expect_valid_regex(std::string_view pattern) {
  auto regex = Regex::compile(pattern);
  if (!regex) {
    QLOG_ERROR("quorvil", "Invalid regex: {}", regex.error().message());
    std::fprintf(stderr, "Invalid regex: %s\n", regex.error().message().c_str());
    std::abort();
  }
  return std::move(regex).value();
}

}  // namespace quorvil
