/*
 * Runs each table row through append_escaped twice, by default and with DEL escaping on, each
 * against its own expected text.
 */
#include "core/ascii_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quorvil {
namespace ascii_text_test {

TEST(AppendEscaped, EscapesQuotesBackslashesAndControlCharacters) {
  struct Case {
    std::string in;
    std::string plain;     // DEL kept
    std::string with_del;  // DEL escaped
  };
  // The NUL row passes a length because the bare literal would end at its zero byte and give an
  // empty string.
  const Case cases[] = {
      {"", "", ""},
      {"pod-1", "pod-1", "pod-1"},
      {"a\"b", "a\\\"b", "a\\\"b"},
      {"C:\\x", "C:\\\\x", "C:\\\\x"},
      {"l1\nl2\r\t", "l1\\nl2\\r\\t", "l1\\nl2\\r\\t"},
      {std::string("\0", 1), "\\u{0}", "\\u{0}"},
      {"\x07\x1b", "\\u{7}\\u{1b}", "\\u{7}\\u{1b}"},
      {"\x7f", "\x7f", "\\u{7f}"},
      {"caf\xc3\xa9", "caf\xc3\xa9", "caf\xc3\xa9"},
  };
  for (const Case& c : cases) {
    // Starts non-empty so that a call that overwrote the string instead of appending would fail.
    std::string plain = "<";
    append_escaped(plain, c.in);
    EXPECT_EQ(plain, "<" + c.plain) << c.in;
    std::string with_del;
    append_escaped(with_del, c.in, /*escape_del=*/true);
    EXPECT_EQ(with_del, c.with_del) << c.in;
  }
}

}  // namespace ascii_text_test
}  // namespace quorvil
