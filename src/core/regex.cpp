// Index: RegexSet.
#include "core/regex.h"

#include <re2/re2.h>
#include <re2/set.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>

#include "core/logging.h"

namespace quorvil {

std::string translate_named_groups(std::string_view p) {
  std::string out;
  out.reserve(p.size() + 8);
  bool in_class = false;
  for (std::size_t i = 0; i < p.size(); ++i) {
    const char c = p[i];
    if (!in_class && p.substr(i, 2) == "\\Q") {
      // Quoted text is literal up to the next \E (or the end), backslashes included.
      const std::size_t end = p.find("\\E", i + 2);
      const std::size_t stop = end == std::string_view::npos ? p.size() : end + 2;
      out.append(p.substr(i, stop - i));
      i = stop - 1;
      continue;
    }
    if (c == '\\' && i + 1 < p.size()) {
      out += c;
      out += p[++i];
      continue;
    }
    if (in_class) {
      // A POSIX class such as [:digit:] inside brackets: its ']' does not close the
      // outer class. A "[:" without a later ":]" is a plain '[' for the engine.
      if (p.substr(i, 2) == "[:") {
        const std::size_t close = p.find(":]", i + 2);
        if (close != std::string_view::npos) {
          out.append(p.substr(i, close + 2 - i));
          i = close + 1;
          continue;
        }
      }
      if (c == ']') in_class = false;
      out += c;
      continue;
    }
    if (c == '[') {
      in_class = true;
      out += c;
      // A ']' right after '[' or '[^' is a literal member of the class.
      if (i + 1 < p.size() && p[i + 1] == '^') out += p[++i];
      if (i + 1 < p.size() && p[i + 1] == ']') out += p[++i];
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

Result<Regex> Regex::compile(std::string_view pattern) {
  RE2::Options options;
  options.set_log_errors(false);
  std::string translated = translate_named_groups(pattern);
  auto re = std::make_shared<RE2>(translated, options);
  if (!re->ok()) {
    return Error("Invalid regular expression: " + re->error());
  }
  auto groups = std::make_shared<std::vector<NamedGroup>>();
  std::set<std::string> seen;
  for (const auto& [index, name] : re->CapturingGroupNames()) {
    if (!seen.insert(name).second) {
      return Error("Invalid regular expression: duplicate capture group name '" + name + "'");
    }
    groups->push_back({name, index});
  }  // CapturingGroupNames is ordered by group number, which is pattern order.
  Regex r;
  r.pattern_ = std::string(pattern);
  r.re_ = std::move(re);
  r.named_groups_ = std::move(groups);
  return r;
}

bool Regex::is_match(std::string_view text) const {
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), *re_);
}

int Regex::group_count() const {
  return re_->NumberOfCapturingGroups();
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
  if (!re_->Match(input, 0, input.size(), RE2::UNANCHORED, pieces, static_cast<int>(count))) {
    return false;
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
  if (!re_->Match(input, from, input.size(), RE2::UNANCHORED, &whole, 1)) return false;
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
