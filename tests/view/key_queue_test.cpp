#include "view/key_queue.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace quorvil {
namespace key_queue_test {

constexpr int kA = 65;
constexpr int kBackspace = 259;
constexpr int kDown = 264;
constexpr int kLeftCtrl = 341;

// The toolkit's keyboard as a frame sees it, and what it counts: a key counts
// as pressed in a frame when it is down and its time down starts at zero,
// which is the case after an up frame or after the queue reset its time.
struct Toolkit {
  std::array<bool, 512> down{};
  std::array<float, 512> duration{};
  KeyboardState state{down, duration};
  std::vector<unsigned> chars;

  Toolkit() { duration.fill(-1.0f); }

  // One frame: the queue's share, then the toolkit's own update of the times.
  std::vector<int> frame(KeyQueue& queue) {
    chars.clear();
    queue.apply_next(state, chars);
    std::vector<int> pressed;
    for (std::size_t k = 0; k < down.size(); ++k) {
      duration[k] = down[k] ? (duration[k] < 0.0f ? 0.0f : duration[k] + 1.0f / 60) : -1.0f;
      if (duration[k] == 0.0f) pressed.push_back(static_cast<int>(k));
    }
    return pressed;
  }
};

void tap(KeyQueue& q, int key, int mods = 0) {
  q.push_key(key, KeyAction::Press, mods);
  q.push_key(key, KeyAction::Release, mods);
}

int presses_of(int key, KeyQueue& q, Toolkit& t) {
  int n = 0;
  while (!q.empty()) {
    for (int k : t.frame(q)) n += k == key ? 1 : 0;
  }
  return n;
}

TEST(KeyQueue, EveryQuickPressCounts) {
  struct Case {
    const char* name;
    int taps;
    int repeats;  // autorepeats of a held key after its first press
  };
  const Case cases[] = {
      {"one tap", 1, 0}, {"ten taps in one pump", 10, 0}, {"a held key repeating", 0, 29}};
  for (const Case& c : cases) {
    KeyQueue q;
    Toolkit t;
    for (int i = 0; i < c.taps; ++i) tap(q, kDown);
    if (c.repeats > 0) {
      q.push_key(kDown, KeyAction::Press, 0);
      for (int i = 0; i < c.repeats; ++i) q.push_key(kDown, KeyAction::Repeat, 0);
      q.push_key(kDown, KeyAction::Release, 0);
    }
    const int expected = c.taps + (c.repeats > 0 ? 1 + c.repeats : 0);
    EXPECT_EQ(presses_of(kDown, q, t), expected) << c.name;
    EXPECT_FALSE(t.down[kDown]) << c.name;
  }
}

TEST(KeyQueue, APressWhoseReleaseWentMissingCountsAgain) {
  KeyQueue q;
  Toolkit t;
  q.push_key(kDown, KeyAction::Press, 0);
  q.push_key(kDown, KeyAction::Press, 0);
  EXPECT_EQ(presses_of(kDown, q, t), 2);
  EXPECT_TRUE(t.down[kDown]);
}

// What a text field makes of the frames: characters are inserted, a BackSpace
// press deletes the last one. The toolkit applies a frame's characters before
// its keys, so a character after a BackSpace must come in a later frame.
TEST(KeyQueue, CharactersAndKeysKeepTheirOrder) {
  KeyQueue q;
  Toolkit t;
  std::string text;
  for (char c : std::string("abcdef")) q.push_char(static_cast<unsigned>(c));
  for (int i = 0; i < 3; ++i) tap(q, kBackspace);
  q.push_char('x');
  tap(q, kBackspace);
  q.push_char('y');
  q.push_char('z');
  int frames = 0;
  while (!q.empty()) {
    const std::vector<int> pressed = t.frame(q);
    ++frames;
    for (unsigned c : t.chars) text.push_back(static_cast<char>(c));
    for (int k : pressed) {
      if (k == kBackspace && !text.empty()) text.pop_back();
    }
  }
  EXPECT_EQ(text, "abcyz");
  // A run of characters takes one frame: "abcdef", then each transition, "x", "yz".
  EXPECT_EQ(frames, 1 + 6 + 1 + 2 + 1);
}

TEST(KeyQueue, ModifiersTravelWithTheirKey) {
  KeyQueue q;
  Toolkit t;
  // A shortcut typed by a tool: all four transitions before the next frame.
  q.push_key(kLeftCtrl, KeyAction::Press, 0);
  q.push_key(kA, KeyAction::Press, kModCtrl);
  q.push_key(kA, KeyAction::Release, kModCtrl);
  q.push_key(kLeftCtrl, KeyAction::Release, kModCtrl);
  bool ctrl_a = false;
  while (!q.empty()) {
    for (int k : t.frame(q)) ctrl_a = ctrl_a || (k == kA && t.state.ctrl);
  }
  EXPECT_TRUE(ctrl_a);
  EXPECT_FALSE(t.state.ctrl);

  // The modifier went down before the window had the keyboard: the flags sent
  // with the key still say so.
  q.push_key(kA, KeyAction::Press, kModCtrl | kModShift);
  t.frame(q);
  EXPECT_TRUE(t.state.ctrl);
  EXPECT_TRUE(t.state.shift);
  EXPECT_FALSE(t.state.alt);
}

TEST(KeyQueue, KeysOutsideTheStateAreDroppedWithoutTakingAFrame) {
  KeyQueue q;
  Toolkit t;
  q.push_key(-1, KeyAction::Press, 0);
  q.push_key(600, KeyAction::Press, 0);
  q.push_key(kDown, KeyAction::Press, 0);
  EXPECT_EQ(t.frame(q), std::vector<int>{kDown});
  EXPECT_TRUE(q.empty());
}

}  // namespace key_queue_test
}  // namespace quorvil
