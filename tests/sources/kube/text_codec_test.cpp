#include "sources/kube/text_codec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/utf8_repair.h"

namespace quorvil {
namespace text_codec_test {

// A kubeconfig file is read whole or refused: the text is taken as it stands when it
// is well-formed, and any ill-formed sequence refuses the file, with or without a mark.
TEST(TextCodec, KubeconfigBytesOfEveryUtf8Form) {
  struct Case {
    const char* what;
    std::string bytes;
    bool valid;
  };
  const std::vector<Case> cases = {
      {"one byte", "k: v", true},
      {"two bytes", "k: \xC3\xA9", true},
      {"three bytes", "k: \xE2\x82\xAC", true},
      {"four bytes", "k: \xF0\x9F\x98\x80", true},
      {"U+10FFFF", "k: \xF4\x8F\xBF\xBF", true},
      {"a noncharacter", "k: \xEF\xBF\xBF", true},
      {"overlong two bytes", "k: \xC0\xAF", false},
      {"overlong three bytes", "k: \xE0\x80\xAF", false},
      {"overlong four bytes", "k: \xF0\x8F\xBF\xBF", false},
      {"surrogate", "k: \xED\xA0\x80", false},
      {"above U+10FFFF", "k: \xF4\x90\x80\x80", false},
      {"byte FF", "k: \xFF", false},
      {"cut at the end", "k: \xF0\x9F\x98", false},
      {"cut inside", "k: \xE2\x82v", false},
      {"stray continuation", "k: \x80", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(is_valid_utf8(c.bytes), c.valid);
    EXPECT_EQ(first_invalid_utf8_offset(c.bytes).has_value(), !c.valid);

    const auto plain = decode_kubeconfig_text(c.bytes);
    ASSERT_EQ(plain.ok(), c.valid);
    EXPECT_EQ(plain ? *plain : plain.error().message(), c.valid ? c.bytes : "Invalid UTF-8");

    const auto marked = decode_kubeconfig_text("\xEF\xBB\xBF" + c.bytes);
    ASSERT_EQ(marked.ok(), c.valid);
    EXPECT_EQ(marked ? *marked : marked.error().message(), c.valid ? c.bytes : "Invalid UTF-8 BOM");
  }
}

}  // namespace text_codec_test
}  // namespace quorvil
