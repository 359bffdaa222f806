/*
 * Follows the on-screen keyboard through focus, editing and closing. Open makes the new keyboard
 * the current one and the previous holder loses focus; SetActive can take it back, and Submit or
 * Cancel ends the input with different final states. The current keyboard is static state, yet
 * each test builds a Runtime first, and a new Runtime starts without one.
 */
#include <gtest/gtest.h>

#include "engine/app/TouchScreenKeyboard.h"
#include "engine/runtime/Runtime.h"

namespace engine {
namespace {

using Status = TouchScreenKeyboard::Status;

TEST(TouchScreenKeyboardTest, ASecondKeyboardTakesTheFocusFromTheFirst) {
    Runtime runtime;
    auto first = TouchScreenKeyboard::Open("a");
    TouchScreenKeyboard::Options secure;
    secure.secure = true;
    auto second = TouchScreenKeyboard::Open("b", secure);
    EXPECT_EQ(first->status(), Status::LostFocus);
    EXPECT_TRUE(second->active());
    EXPECT_TRUE(second->options().secure);
    EXPECT_EQ(TouchScreenKeyboard::Current(), second);
    first->SetActive(true);
    EXPECT_EQ(TouchScreenKeyboard::Current(), first);
    EXPECT_EQ(second->status(), Status::LostFocus);
}

TEST(TouchScreenKeyboardTest, CommitReplacesTheSelectionCountedInUtf16Units) {
    Runtime runtime;
    // "😀" is two UTF-16 units, "é" one.
    auto k = TouchScreenKeyboard::Open("a\xF0\x9F\x98\x80\xC3\xA9z");
    // The caret starts at the end: a, two units of emoji, é and z make 5.
    EXPECT_EQ(k->selectionStart(), 5);
    k->SetSelection(1, 3);  // the emoji and the é
    k->Compose("x");
    EXPECT_EQ(k->composition(), "x");
    k->Commit("xy");
    EXPECT_EQ(k->text(), "axyz");
    EXPECT_EQ(k->composition(), "");
    // The caret lands after the inserted text: start 1 plus the two units of "xy".
    EXPECT_EQ(k->selectionStart(), 3);
    EXPECT_EQ(k->selectionLength(), 0);
    // Both ends are clamped to the text: -4 becomes 0, and 99 becomes 4, the length of "axyz".
    k->SetSelection(-4, 99);
    EXPECT_EQ(k->selectionStart(), 0);
    EXPECT_EQ(k->selectionLength(), 4);
}

TEST(TouchScreenKeyboardTest, SubmitAndCancelEndTheInput) {
    Runtime runtime;
    auto k = TouchScreenKeyboard::Open("");
    k->Submit();
    EXPECT_TRUE(k->done());
    EXPECT_FALSE(k->active());
    EXPECT_FALSE(TouchScreenKeyboard::visible());
    auto c = TouchScreenKeyboard::Open("");
    c->Cancel();
    EXPECT_TRUE(c->wasCanceled());
    EXPECT_FALSE(c->done());
}

TEST(TouchScreenKeyboardTest, AFreshRuntimeShowsNoKeyboard) {
    {
        Runtime runtime;
        TouchScreenKeyboard::Open("left over");
    }
    Runtime runtime;
    EXPECT_EQ(TouchScreenKeyboard::Current(), nullptr);
    EXPECT_FALSE(TouchScreenKeyboard::visible());
}

}  // namespace
}  // namespace engine
