/*
 * Drives a toast list from a manual clock, so expiry is checked to the millisecond without
 * waiting. Toasts are added at different moments, then the clock is advanced and the visible ones
 * are counted again. A second test pairs each adder with its kind and the default duration.
 */
#include "view/toast_list.h"

#include <gtest/gtest.h>

namespace quorvil {
namespace toast_list_test {

using std::chrono::milliseconds;

TEST(ToastList, ShowsEachToastForItsDurationOldestFirst) {
  ManualUiClock clock;
  ToastList toasts(clock.clock());
  toasts.error("Failed to load namespaces");
  clock.advance(milliseconds(1000));
  toasts.info("Regex copied to clipboard");
  toasts.add(ToastKind::Error, "kubeconfig unreadable", std::chrono::seconds(10));

  ASSERT_EQ(toasts.current().size(), 3u);
  EXPECT_EQ(toasts.current()[0].text, "Failed to load namespaces");
  EXPECT_EQ(toasts.current()[0].kind, ToastKind::Error);
  // The nearest end is the first error's: it has used 1000 of its 3500 ms, leaving 2500.
  EXPECT_EQ(toasts.next_end(), clock.now() + milliseconds(2500));

  struct Step {
    int advance_ms;
    std::size_t shown;
  };
  // The error ends 3.5 s after it came, the info 3.5 s after its own start, the last after 10 s.
  const Step steps[] = {{2499, 3}, {1, 2}, {999, 2}, {1, 1}, {6499, 1}, {1, 0}};
  // Advances add up: 1000 + 2499 = 3499 ms still shows three, and 3500 shows two, so a toast is
  // gone at its exact end.
  for (const Step& s : steps) {
    clock.advance(milliseconds(s.advance_ms));
    EXPECT_EQ(toasts.current().size(), s.shown) << s.advance_ms;
  }
  EXPECT_TRUE(toasts.empty());
  EXPECT_FALSE(toasts.next_end().has_value());
}

TEST(ToastList, EveryKindHasItsAdder) {
  ManualUiClock clock;
  ToastList toasts(clock.clock());
  toasts.info("i");
  toasts.success("s");
  toasts.warning("w");
  toasts.error("e");
  const auto& shown = toasts.current();
  ASSERT_EQ(shown.size(), 4u);
  const ToastKind kinds[] = {ToastKind::Info, ToastKind::Success, ToastKind::Warning,
                             ToastKind::Error};
  for (std::size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(shown[i].kind, kinds[i]);
    EXPECT_EQ(shown[i].duration, kDefaultToastDuration);
  }
}

}  // namespace toast_list_test
}  // namespace quorvil
