#include "view/key_latch.h"

#include <gtest/gtest.h>

#include <array>
#include <set>

namespace quorvil {
namespace {

constexpr int kO = 79;
constexpr int kCtrl = 341;

// The toolkit's key state as the window's key callback leaves it: a press sets
// the key down, a release sets it up, whether or not a frame came between.
struct Keyboard {
  std::array<bool, 512> down{};
  std::set<int> physical;
  KeyLatch latch;

  void press(int k) {
    down[k] = true;
    physical.insert(k);
    latch.on_press(k);
  }
  void release(int k) {
    down[k] = false;
    physical.erase(k);
    latch.on_release(k);
  }
  // The state a frame sees.
  std::array<bool, 512> frame() {
    latch.apply(down, [&](int k) { return physical.count(k) != 0; });
    return down;
  }
};

TEST(KeyLatch, ATapWithinOnePumpIsDownForOneFrame) {
  Keyboard kb;
  kb.press(kCtrl);
  kb.press(kO);
  kb.release(kO);
  kb.release(kCtrl);
  auto first = kb.frame();
  EXPECT_TRUE(first[kCtrl]);
  EXPECT_TRUE(first[kO]);
  auto second = kb.frame();
  EXPECT_FALSE(second[kCtrl]);
  EXPECT_FALSE(second[kO]);
}

TEST(KeyLatch, AHeldKeyStaysDownAndGoesUpWithItsRelease) {
  Keyboard kb;
  kb.press(kO);
  EXPECT_TRUE(kb.frame()[kO]);
  EXPECT_TRUE(kb.frame()[kO]);
  kb.release(kO);
  EXPECT_FALSE(kb.frame()[kO]);
}

TEST(KeyLatch, ATapThenAPressBeforeTheNextFrameStaysDown) {
  Keyboard kb;
  kb.press(kO);
  kb.release(kO);
  EXPECT_TRUE(kb.frame()[kO]);
  kb.press(kO);  // held again before the frame that would let it go
  EXPECT_TRUE(kb.frame()[kO]);
  EXPECT_TRUE(kb.frame()[kO]);
  kb.release(kO);
  EXPECT_FALSE(kb.frame()[kO]);
}

TEST(KeyLatch, KeysOutsideTheStateAreIgnored) {
  Keyboard kb;
  kb.latch.on_press(-1);
  kb.latch.on_press(9000);
  const auto state = kb.frame();
  for (bool b : state) EXPECT_FALSE(b);
}

}  // namespace
}  // namespace quorvil
