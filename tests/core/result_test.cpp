// Errors as values: the display text, the cause chain and the status of a
// peer's error reply.
#include "core/result.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace result_test {

TEST(Error, TextAndCauses) {
  const Error inner("connection refused");
  const Error outer("Could not list namespaces", Error("request failed", inner));
  EXPECT_EQ(outer.message(), "Could not list namespaces");
  EXPECT_EQ(outer.full_text(), "Could not list namespaces: request failed: connection refused");
  ASSERT_NE(outer.cause(), nullptr);
  EXPECT_EQ(outer.cause()->cause()->message(), "connection refused");
}

TEST(Error, ReplyStatusTravelsWithTheError) {
  const Result<int> refused = Error::with_status(403, "API server answered 403 Forbidden");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().status(), 403);
  EXPECT_EQ(refused.error().message(), "API server answered 403 Forbidden");

  // Copies keep it; other failures, and errors that merely wrap a refusal,
  // have none of their own.
  const Result<void> copied = refused.error();
  EXPECT_EQ(copied.error().status(), 403);
  EXPECT_FALSE(Error("timed out").status());
  EXPECT_FALSE(Error("Loading failed", refused.error()).status());
}

}  // namespace result_test
}  // namespace quorvil
