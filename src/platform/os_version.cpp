/*
 * Builds a one-line text that names the operating system and its version. On Linux the kernel
 * release is required and the distribution is optional, so the text shrinks step by step as
 * sources fail. The raw texts come through the callables of a source object; the os-release text
 * is then split into lines, unquoted and cleaned before it is used. The Windows text is formatted
 * separately from a record that the caller supplies.
 */
#include "platform/os_version.h"

#include <sys/utsname.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

namespace quorvil {

OsVersionSource OsVersionSource::system() {
  OsVersionSource s;
  s.kernel_release = []() -> std::optional<std::string> {
    utsname u{};
    if (uname(&u) != 0) return std::nullopt;
    return std::string(u.release);
  };
  s.os_release_text = []() -> std::optional<std::string> {
    // The first file is the administrator's, the second the vendor's default.
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
      std::ifstream in(path, std::ios::binary);
      if (!in) continue;
      std::ostringstream text;
      text << in.rdbuf();
      // The first file that opens ends the search, even when it is empty; the second is not
      // consulted then.
      return text.str();
    }
    return std::nullopt;
  };
  return s;
}

namespace {

// The text goes into a JSON body and a log: no control characters, no
// surrounding blanks.
std::string cleaned(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    // Where char is signed, UTF-8 bytes from 0x80 up are negative and would pass for control
    // characters; the cast keeps them in the text.
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7f) continue;
    out.push_back(c);
  }
  // Blanks are trimmed after the control characters are gone, so a tab followed by a blank at the
  // start does not shield the blank.
  const auto first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  const auto last = out.find_last_not_of(' ');
  return out.substr(first, last - first + 1);
}

// An os-release value: bare, or in double or single quotes with backslash
// escapes inside double quotes.
std::string unquoted(std::string_view value) {
  // The length test keeps a lone quote from matching itself as both the opening and the closing
  // one.
  if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
      value.back() == value.front()) {
    const char quote = value.front();
    value = value.substr(1, value.size() - 2);
    if (quote == '\'') return std::string(value);
    std::string out;
    for (std::size_t i = 0; i < value.size(); ++i) {
      // Skips the backslash and takes the next character literally, so a\"b becomes a"b. A
      // backslash at the very end has nothing to escape and is kept.
      if (value[i] == '\\' && i + 1 < value.size()) ++i;
      out.push_back(value[i]);
    }
    return out;
  }
  return std::string(value);
}

}  // namespace

std::string windows_version_text(const std::optional<WindowsVersionInfo>& info) {
  if (!info) return "Unknown Windows";
  const char* product = "Unknown";
  switch (info->product_type) {
    case 1:
      product = "Workstation";
      break;
    case 2:
      product = "Domain Controller";
      break;
    case 3:
      product = "Server";
      break;
    default:
      break;
  }
  return fmt::format("Windows {}.{}.{} ({})", info->major, info->minor, info->build, product);
}

std::optional<std::string> os_release_name(std::string_view text) {
  std::optional<std::string> pretty, name, version_id;
  while (!text.empty()) {
    const auto eol = text.find('\n');
    // On a last line without a newline eol is npos: substr takes all that is left, and the next
    // statement empties text, which ends the loop.
    std::string_view line = text.substr(0, eol);
    text = eol == std::string_view::npos ? std::string_view() : text.substr(eol + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const auto eq = line.find('=');
    if (line.empty() || line.front() == '#' || eq == std::string_view::npos) continue;
    const std::string_view key = line.substr(0, eq);
    std::string value = cleaned(unquoted(line.substr(eq + 1)));
    // An empty value counts as absent, so an empty PRETTY_NAME still lets NAME be used. Of
    // repeated keys the last non-empty value wins.
    if (value.empty()) continue;
    if (key == "PRETTY_NAME")
      pretty = std::move(value);
    else if (key == "NAME")
      name = std::move(value);
    else if (key == "VERSION_ID")
      version_id = std::move(value);
  }
  if (pretty) return pretty;
  // NAME=Debian with VERSION_ID=12 gives "Debian 12"; a VERSION_ID alone gives nullopt.
  if (name && version_id) return *name + " " + *version_id;
  return name;
}

std::string linux_version_text(const OsVersionSource& source) {
  std::optional<std::string> release =
      source.kernel_release ? source.kernel_release() : std::nullopt;
  if (release) release = cleaned(*release);
  // Tested again after cleaning, since a release of nothing but blanks or control characters ends
  // up empty.
  if (!release || release->empty()) return "Unknown Linux";
  std::optional<std::string> text =
      source.os_release_text ? source.os_release_text() : std::nullopt;
  std::optional<std::string> distribution = text ? os_release_name(*text) : std::nullopt;
  if (!distribution) return "Linux " + *release;
  return fmt::format("Linux {} ({})", *release, *distribution);
}

std::string os_version_text() {
  return linux_version_text(OsVersionSource::system());
}

}  // namespace quorvil
