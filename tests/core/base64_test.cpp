#include "core/base64.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace base64_test {

TEST(Base64, PublishedVectorsBothWays) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
  };
  for (const auto& [plain, encoded] : cases) {
    EXPECT_EQ(base64_encode(plain), encoded);
    auto back = base64_decode(encoded);
    ASSERT_TRUE(back.ok()) << encoded << ": " << back.error().message();
    EXPECT_EQ(*back, plain);
  }
}

TEST(Base64, EveryByteValueRoundTripsWithTheHighLetters) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  for (std::size_t len : {all.size(), all.size() - 1, all.size() - 2}) {
    const std::string text = base64_encode(all.substr(0, len));
    EXPECT_EQ(
        text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/="),
        std::string::npos);
    auto back = base64_decode(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, all.substr(0, len));
  }
  EXPECT_EQ(base64_encode("\xfb\xff"), "+/8=");
}

TEST(Base64, RefusesAnythingButTheCanonicalForm) {
  const char* bad[] = {
      "Zg=",       // not a multiple of four
      "Zg",        // padding missing
      "Zg==\n",    // line break
      " Zg==",     // white space
      "Zm 9v",     // white space inside
      "Z===",      // three padding characters
      "====",      // padding only
      "Zh==",      // stray bits under the padding
      "Zm9=",      // stray bits under the padding
      "Zg==Zg==",  // padding in the middle
      "Zm=v",      // padding in the middle of a group
      "Zm9v-_==",  // URL-safe letters
      "Zm9\x80",   // a byte outside ASCII
  };
  for (const char* text : bad) {
    EXPECT_FALSE(base64_decode(text).ok()) << "accepted: " << text;
  }
}

}  // namespace base64_test
}  // namespace quorvil
