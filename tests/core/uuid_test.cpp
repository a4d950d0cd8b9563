/*
 * Checks that new ids are version 4 and distinct, made on one thread or several, and that the
 * parser takes four spellings besides the canonical one and turns away near misses.
 */
#include "core/uuid.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

namespace quorvil {
namespace uuid_test {

TEST(Uuid, NewIdsAreVersion4AndDistinct) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    Uuid id = new_uuid_v4();
    EXPECT_EQ(id.version(), Uuid::version_random_number_based);
    EXPECT_EQ(id.variant(), Uuid::variant_rfc_4122);
    seen.insert(uuid_text(id));
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(Uuid, GenerationFromManyThreads) {
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread's reference to its own list
  // stays valid and no two threads write to the same list.
  std::vector<std::vector<Uuid>> ids(4);
  for (auto& out : ids) {
    threads.emplace_back([&out] {
      for (int i = 0; i < 200; ++i) out.push_back(new_uuid_v4());
    });
  }
  for (auto& t : threads) t.join();
  std::set<Uuid> all;
  for (auto& v : ids) all.insert(v.begin(), v.end());
  // 4 threads times 200 ids; a single repeat would leave fewer in the set.
  EXPECT_EQ(all.size(), 800u);
}

TEST(Uuid, TextForms) {
  const std::string canonical = "0123abcd-4567-489a-bcde-f0123456789a";
  auto id = parse_uuid(canonical);
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(uuid_text(*id), canonical);
  for (const char* same :
       {"0123abcd4567489abcdef0123456789a", "{0123abcd-4567-489a-bcde-f0123456789a}",
        "urn:uuid:0123abcd-4567-489a-bcde-f0123456789a", "0123ABCD-4567-489A-BCDE-F0123456789A"}) {
    EXPECT_EQ(parse_uuid(same), id) << same;
  }
  // Braces and the urn prefix go only with the hyphenated form, and the prefix must be lower case,
  // though the hex digits may be upper case.
  for (const char* bad :
       {"", "0123abcd-4567-489a-bcde-f0123456789", "0123abcd-4567-489a-bcde-f0123456789aa",
        "0123abcd4567-489a-bcde-f0123456789a-", "0123abcd-4567-489a-bcde_f0123456789a",
        "{0123abcd4567489abcdef0123456789a}", "urn:uuid:0123abcd4567489abcdef0123456789a",
        "URN:UUID:0123abcd-4567-489a-bcde-f0123456789a", "0123abcg-4567-489a-bcde-f0123456789a",
        "{0123abcd-4567-489a-bcde-f0123456789a"}) {
    EXPECT_FALSE(parse_uuid(bad).has_value()) << bad;
  }
}

}  // namespace uuid_test
}  // namespace quorvil
