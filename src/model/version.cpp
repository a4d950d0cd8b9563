/*
 * Decides whether one version text outranks another. Both texts are parsed first; if either fails,
 * the answer is plain inequality of the texts. Otherwise the three core numbers decide, then the
 * pre-release identifiers, then the build identifiers, and the first difference ends the
 * comparison. Parsing copies no text: the identifiers are views into the caller's strings, which
 * must outlive the parsed values.
 */
#include "model/version.h"

#include <compare>
#include <cstdint>
#include <vector>

namespace quorvil {

namespace {

// An empty `pre` or `build` means that part was absent: a "-" or "+" with nothing after it fails
// to parse.
struct SemVer {
  uint64_t major = 0, minor = 0, patch = 0;
  std::vector<std::string_view> pre;
  std::vector<std::string_view> build;
};

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool identifier_chars(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok =
        (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// "0" passes but "01" does not. A number above the 64-bit range is refused rather than wrapped,
// which makes the whole text count as no semantic version. `out` is written only on success.
bool parse_core_number(std::string_view s, uint64_t& out) {
  if (!all_digits(s) || (s.size() > 1 && s[0] == '0')) return false;
  uint64_t v = 0;
  for (char c : s) {
    if (__builtin_mul_overflow(v, 10u, &v) ||
        __builtin_add_overflow(v, static_cast<uint64_t>(c - '0'), &v)) {
      return false;
    }
  }
  out = v;
  return true;
}

// Empty identifiers are refused, so "a..b", a leading dot and a trailing dot all fail. On failure
// `out` may already hold the identifiers before the bad one.
bool split_identifiers(std::string_view s, bool forbid_leading_zero,
                       std::vector<std::string_view>& out) {
  std::size_t start = 0;
  while (true) {
    const std::size_t dot = s.find('.', start);
    const std::string_view id =
        s.substr(start, dot == std::string_view::npos ? s.npos : dot - start);
    if (!identifier_chars(id)) return false;
    if (forbid_leading_zero && all_digits(id) && id.size() > 1 && id[0] == '0') return false;
    out.push_back(id);
    if (dot == std::string_view::npos) return true;
    start = dot + 1;
  }
}

std::optional<SemVer> parse_semver(std::string_view s) {
  SemVer v;
  // The build part must come off before the search for "-", since its identifiers may contain one:
  // "1.0.0+a-b" has no pre-release.
  const std::size_t plus = s.find('+');
  if (plus != std::string_view::npos) {
    if (!split_identifiers(s.substr(plus + 1), false, v.build)) return std::nullopt;
    s = s.substr(0, plus);
  }
  // Only the first "-" separates; later ones belong to identifiers, so "1.0.0-rc-1" has the single
  // identifier "rc-1".
  const std::size_t dash = s.find('-');
  if (dash != std::string_view::npos) {
    if (!split_identifiers(s.substr(dash + 1), true, v.pre)) return std::nullopt;
    s = s.substr(0, dash);
  }
  const std::size_t d1 = s.find('.');
  if (d1 == std::string_view::npos) return std::nullopt;
  const std::size_t d2 = s.find('.', d1 + 1);
  if (d2 == std::string_view::npos) return std::nullopt;
  if (!parse_core_number(s.substr(0, d1), v.major) ||
      !parse_core_number(s.substr(d1 + 1, d2 - d1 - 1), v.minor) ||
      !parse_core_number(s.substr(d2 + 1), v.patch)) {
    return std::nullopt;
  }
  return v;
}

// Numeric identifiers compare by value (without overflow: by digit count after leading
// zeros, then digit by digit), below alphanumeric ones, which compare as ASCII text.
std::strong_ordering compare_identifier(std::string_view a, std::string_view b) {
  const bool an = all_digits(a);
  const bool bn = all_digits(b);
  if (an && bn) {
    const auto strip = [](std::string_view s) {
      const std::size_t nz = s.find_first_not_of('0');
      return nz == std::string_view::npos ? std::string_view{} : s.substr(nz);
    };
    const std::string_view as = strip(a), bs = strip(b);
    // Without leading zeros the longer number is the larger: "10" beats "9", which a text
    // comparison would get wrong.
    if (as.size() != bs.size()) return as.size() <=> bs.size();
    if (auto c = as.compare(bs); c != 0) return c <=> 0;
    return a.compare(b) <=> 0;  // equal values: the text decides (build identifiers only)
  }
  if (an != bn) return an ? std::strong_ordering::less : std::strong_ordering::greater;
  return a.compare(b) <=> 0;
}

std::strong_ordering compare_identifiers(const std::vector<std::string_view>& a,
                                         const std::vector<std::string_view>& b) {
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) {
    if (auto c = compare_identifier(a[i], b[i]); c != 0) return c;
  }
  // When the shared identifiers are equal, the longer list ranks higher: "alpha" is below
  // "alpha.1".
  return a.size() <=> b.size();
}

std::strong_ordering compare_semver(const SemVer& a, const SemVer& b) {
  if (auto c = a.major <=> b.major; c != 0) return c;
  if (auto c = a.minor <=> b.minor; c != 0) return c;
  if (auto c = a.patch <=> b.patch; c != 0) return c;
  // A pre-release ranks below the release itself.
  if (a.pre.empty() != b.pre.empty()) {
    return a.pre.empty() ? std::strong_ordering::greater : std::strong_ordering::less;
  }
  if (auto c = compare_identifiers(a.pre, b.pre); c != 0) return c;
  return compare_identifiers(a.build, b.build);
}

}  // namespace

bool compare_versions(std::string_view candidate, std::string_view current) {
  const auto a = parse_semver(candidate);
  const auto b = parse_semver(current);
  // The fallback has no direction: for two different unparsable texts, each counts as newer than
  // the other.
  if (!a || !b) return candidate != current;
  return compare_semver(*a, *b) > 0;
}

}  // namespace quorvil
