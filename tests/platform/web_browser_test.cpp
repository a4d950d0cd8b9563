/*
 * Checks which address texts may go on to the web browser, first through the bare check and then
 * through the launch call, where a counter takes the place of the worker pool, so no browser is
 * started.
 */
#include "platform/web_browser.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace web_browser_test {

TEST(WebBrowser, OnlyPlainHttpsAddressesAreHandedOn) {
  struct Case {
    const char* url;
    bool safe;
  };
  const Case cases[] = {
      {"https://quorvil.example/download/", true},
      {"https://quorvil.example:8443/download/?from=app", true},
      {"http://quorvil.example/download/", false},
      {"HTTPS://quorvil.example/", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"https://", false},
      {"https:///path", false},
      {"", false},
      {"-https://quorvil.example/", false},
      {"https://quorvil.example/a b", false},
      {"https://quorvil.example/\n--help", false},
      {"https://quorvil.example/\xc3\xa9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(safe_web_address(c.url), c.safe) << c.url;
}

TEST(WebBrowser, RefusedAddressStartsNothing) {
  int handed_over = 0;
  // This hand-over would report success, so the error below can only come from the address check,
  // and the count of 0 shows that the check comes first.
  const auto opened = open_web_address("http://quorvil.example/download/",
                                       [&](std::function<void()>) { return ++handed_over > 0; });
  ASSERT_FALSE(opened.ok());
  EXPECT_EQ(opened.error().message(), "The address is not an HTTPS address");
  EXPECT_EQ(handed_over, 0);
}

}  // namespace web_browser_test
}  // namespace quorvil
