/*
 * Checks how the wrapper folds the native input-method events of a frame into one difference: how
 * much to delete left of the caret, what to insert there, and how much of the result stays marked
 * as composing. The frame cases apply each difference to a small model of a text field, so they
 * compare the text a user would see. Further tests check the raw numbers, the parsing of counts,
 * and a wrapper opened on the native or the engine keyboard. TakeFrameDiff consumes what it
 * reports, so a second call without new events returns false.
 */
#include <algorithm>
#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/app/TouchScreenKeyboard.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "platform/KeyboardWrapper.h"
#include "platform/QOVSDK.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;

// A text input reduced to what the difference touches (ASCII, so a byte is a unit): the
// text, the caret and the marked (composing) part before it.
struct TextField {
    std::string text;
    // The caret never passes the end of the text and `marked` never exceeds the caret. Marked()
    // depends on this, since its unsigned subtraction would wrap around.
    size_t caret = 0;
    size_t marked = 0;

    // Deletion comes before insertion because deleteLeft counts from the old caret. With "hi ab"
    // and the caret at 5, deleting 2 and inserting "abc" gives "hi abc" with the caret at 6, and a
    // composingLen of 3 then marks "abc".
    void Apply(const KeyboardFrameDiff& d) {
        // Dropping the marking leaves the letters in place; replaced text goes through deleteLeft
        // alone.
        if (d.collapseSelection) {
            marked = 0;
        }
        // A difference may ask for more than there is. INT_MAX on "abc" is cut to 3, where the
        // plain subtraction from the caret would wrap.
        size_t del = std::min<size_t>(static_cast<size_t>(d.deleteLeft), caret);
        text.erase(caret - del, del);
        caret -= del;
        text.insert(caret, d.insert);
        caret += d.insert.size();
        marked = std::min<size_t>(static_cast<size_t>(d.composingLen), caret);
    }
    std::string Marked() const { return text.substr(caret - marked, marked); }
};

struct Frame {
    // What the native side sends within one frame, possibly several events; an empty function
    // stands for a quiet frame.
    std::function<void(KeyboardWrapper&)> events;
    std::string text;    // the input's text after the frame
    std::string marked;  // its composing part
};

struct FrameCase {
    // Becomes part of the test's name, so it may hold letters and digits but no spaces.
    const char* name;
    std::string initial;
    std::vector<Frame> frames;
};

// GoogleTest finds this overload by the argument's namespace and prints the name instead of the
// struct's raw bytes.
void PrintTo(const FrameCase& c, std::ostream* os) {
    *os << c.name;
}

// The text is captured by value because the function runs long after this helper has returned.
std::function<void(KeyboardWrapper&)> Compose(std::string s) {
    return [s](KeyboardWrapper& w) { w.ComposingTextEvent(s); };
}
std::function<void(KeyboardWrapper&)> Commit(std::string s) {
    return [s](KeyboardWrapper& w) { w.commitText(s); };
}
std::function<void(KeyboardWrapper&)> Delete(int n) {
    return [n](KeyboardWrapper& w) { w.DeleteSurroundingText(n, 0); };
}

class KeyboardFrameTest : public ::testing::TestWithParam<FrameCase> {};

TEST_P(KeyboardFrameTest, TheInputEndsWithTheTypedText) {
    KeyboardWrapper w;
    w.SetVisible(true);
    // The initial text is known to the field alone. The wrapper never hears of it, so a delete
    // reaching past the wrapper's own text has to come out as deleteLeft.
    TextField field{GetParam().initial, GetParam().initial.size(), 0};
    int frame = 0;
    for (const Frame& f : GetParam().frames) {
        f.events(w);
        KeyboardFrameDiff diff;
        // When there is no difference the field stays as it is, but the checks still run: a quiet
        // frame must keep both the text and the marking.
        if (w.TakeFrameDiff(diff)) {
            field.Apply(diff);
        }
        EXPECT_EQ(field.text, f.text) << "frame " << frame;
        EXPECT_EQ(field.Marked(), f.marked) << "frame " << frame;
        ++frame;
    }
}

// Each case gives the initial text and then, frame by frame, the events, the expected text and the
// expected marked part. The wrapper lives through the whole case, so later frames build on earlier
// ones.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyboardFrameTest,
    ::testing::Values(
        FrameCase{"CompositionGrowsWithoutDuplicates",
                  "hi ",
                  {{Compose("a"), "hi a", "a"},
                   {Compose("ab"), "hi ab", "ab"},
                   {Compose("abc"), "hi abc", "abc"},
                   {[](KeyboardWrapper&) {}, "hi abc", "abc"},
                   {Commit("abc"), "hi abc", ""}}},
        FrameCase{"CompositionReplacedWithinOneFrame",
                  "",
                  {{[](KeyboardWrapper& w) {
                        // "n" gives way to "ni", the commit replaces that, and "h" starts a new
                        // composition. All this happens before the input looks, so no passing
                        // state may reach the field.
                        w.ComposingTextEvent("n");
                        w.ComposingTextEvent("ni");
                        // Several bytes but one unit. The byte-based field still holds, because it
                        // has nothing to delete in this frame and just "h" is marked.
                        w.commitText("你");
                        w.ComposingTextEvent("h");
                    },
                    "你h", "h"}}},
        FrameCase{"CommitReplacesTheMarkedText",
                  "x",
                  {{Compose("ab"), "xab", "ab"}, {Commit("AB"), "xAB", ""}}},
        FrameCase{"DeleteOfFiveWhileTwoCompose",
                  "wxyz",
                  {{[](KeyboardWrapper& w) {
                        // Two of the five come off the composition and the other three off "wxyz",
                        // which leaves "w".
                        w.ComposingTextEvent("ab");
                        w.DeleteSurroundingText(5, 0);
                    },
                    "w", ""}}},
        FrameCase{"BackspaceShrinksTheComposition",
                  "",
                  {{Compose("abc"), "abc", "abc"}, {Delete(1), "ab", "ab"}}},
        FrameCase{"BackspaceBeforeTheCaret", "abc", {{Delete(1), "ab", ""}, {Delete(2), "", ""}}},
        FrameCase{"FinishComposingKeepsTheTextAndEndsTheMarking",
                  "",
                  {{Compose("ab"), "ab", "ab"},
                   {[](KeyboardWrapper& w) { w.FinishComposingTextEvent(); }, "ab", ""},
                   {Commit("c"), "abc", ""}}},
        FrameCase{"ARegionMarksCommittedTextForRecomposition",
                  "",
                  {{Commit("hello"), "hello", ""},
                   {[](KeyboardWrapper& w) { w.ComposingRegionEvent(2); }, "hello", "lo"},
                   {Compose("LO"), "helLO", "LO"}}},
        FrameCase{"AHugeCountDeletesWhatIsThereInOneStep",
                  "abc",
                  {{[](KeyboardWrapper& w) {
                        // The count is far above what an int holds and is parsed as INT_MAX. The
                        // commit in the next frame shows that the unused rest is not carried over
                        // to eat the "d".
                        w.DeleteSurroundingText(KeyboardWrapper::ParseCount("99999999999"), 0);
                    },
                    "", ""},
                   {Commit("d"), "d", ""}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KeyboardWrapperTest, TheWorkedSequenceAsDifferences) {
    KeyboardWrapper w;
    w.SetVisible(true);
    KeyboardFrameDiff d;
    w.ComposingTextEvent("ab");
    ASSERT_TRUE(w.TakeFrameDiff(d));
    // Nothing had been marked yet, so the first difference has no selection to collapse.
    EXPECT_FALSE(d.collapseSelection);
    EXPECT_EQ(d.deleteLeft, 0);
    EXPECT_EQ(d.insert, "ab");
    EXPECT_EQ(d.composingLen, 2);
    w.ComposingTextEvent("abc");
    // The "ab" already handed to the input must be taken back before the full "abc" goes in, hence
    // 2.
    EXPECT_EQ(w.leftMoveLen(), 2);
    EXPECT_EQ(w.text(), "abc");
    ASSERT_TRUE(w.TakeFrameDiff(d));
    EXPECT_TRUE(d.collapseSelection);
    EXPECT_EQ(d.deleteLeft, 2);
    EXPECT_EQ(d.insert, "abc");
    EXPECT_EQ(d.composingLen, 3);
    // Still composing, nothing new: the input does nothing and the wrapper keeps its state.
    EXPECT_FALSE(w.TakeFrameDiff(d));
    EXPECT_TRUE(w.isComposingBeforeInput());
    w.commitText("abc");
    // The commit goes out in full even though the text is the same: 3 units deleted, 3 inserted,
    // and what changes is that none stays marked.
    EXPECT_EQ(w.leftMoveLen(), 3);
    ASSERT_TRUE(w.TakeFrameDiff(d));
    EXPECT_TRUE(d.collapseSelection);
    EXPECT_EQ(d.deleteLeft, 3);
    EXPECT_EQ(d.insert, "abc");
    EXPECT_EQ(d.composingLen, 0);
    EXPECT_TRUE(d.compositionEnded);
    EXPECT_FALSE(w.TakeFrameDiff(d));
}

TEST(KeyboardWrapperTest, LengthsCountUtf16Units) {
    KeyboardWrapper w;
    w.ComposingTextEvent("\xF0\x9F\x98\x80");  // one character, two units
    EXPECT_EQ(w.composingLen(), 2);
    // Two units remove the whole character. It had not been taken by an input yet, so nothing is
    // left to delete there and leftMoveLen stays 0.
    w.DeleteSurroundingText(2, 0);
    EXPECT_EQ(w.text(), "");
    EXPECT_EQ(w.leftMoveLen(), 0);
    w.commitText("a\xC3\xA9");
    // The last letter is two bytes in UTF-8 but one unit, so deleting 1 must remove both bytes.
    w.DeleteSurroundingText(1, 0);
    EXPECT_EQ(w.text(), "a");
}

TEST(KeyboardWrapperTest, AnEndedInputTakesNoTextButStillDeletes) {
    KeyboardWrapper w;
    w.SetVisible(true);
    w.VisibilityChanged(false);
    w.commitText("late");
    // "late" is still held when the delete arrives: four of the six units use it up and the
    // remaining two are passed on to the input.
    w.DeleteSurroundingText(6, 0);
    KeyboardFrameDiff d;
    ASSERT_TRUE(w.TakeFrameDiff(d));
    EXPECT_EQ(d.insert, "");
    EXPECT_EQ(d.deleteLeft, 2);
}

TEST(KeyboardWrapperTest, CountsAddUpWithoutOverflow) {
    KeyboardWrapper w;
    w.DeleteSurroundingText(INT_MAX, 0);
    // Adding the two as plain ints would overflow; the sum stops at INT_MAX.
    w.DeleteSurroundingText(INT_MAX, 0);
    w.ComposingRegionEvent(INT_MAX);
    w.commitText("x");
    EXPECT_EQ(w.leftMoveLen(), INT_MAX);
    EXPECT_EQ(w.composingLen(), 0);
    // Negative counts change nothing: neither the sum, the marking nor the text moves.
    w.DeleteSurroundingText(-5, 0);
    w.ComposingRegionEvent(-5);
    EXPECT_EQ(w.leftMoveLen(), INT_MAX);
    EXPECT_EQ(w.composingLen(), 0);
    EXPECT_EQ(w.text(), "x");
}

struct CountCase {
    const char* text;
    int count;
};

class KeyboardCountTest : public ::testing::TestWithParam<CountCase> {};

TEST_P(KeyboardCountTest, ParsesStrictly) {
    EXPECT_EQ(KeyboardWrapper::ParseCount(GetParam().text), GetParam().count);
}

// Digits with an optional sign are accepted; spaces, trailing letters, hex and fractions make the
// count 0. Values past the int range stop at INT_MAX, and negative ones give 0 however large.
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyboardCountTest,
    ::testing::Values(CountCase{"5", 5}, CountCase{"0", 0}, CountCase{"+7", 7}, CountCase{"-3", 0},
                      CountCase{"", 0}, CountCase{"-", 0}, CountCase{" 5", 0}, CountCase{"5 ", 0},
                      CountCase{"5x", 0}, CountCase{"0x10", 0}, CountCase{"1.5", 0},
                      CountCase{"2147483647", INT_MAX}, CountCase{"2147483648", INT_MAX},
                      CountCase{"99999999999999999999999", INT_MAX}, CountCase{"-99999999999", 0}));

class KeyboardOpenTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        engine::SceneObject::Create("QOVSDK")->AddComponent<QOVSDK>();
        KeyboardWrapper::Instance() = KeyboardWrapper();
        engine::NativeBridge::Default().SetRecording(true);
    }
    void TearDown() override {
        KeyboardWrapper::Instance() = KeyboardWrapper();
        RuntimeFixture::TearDown();
    }
    // The record is not cleared on reading, so the result grows through the test; the last check
    // below therefore looks at the final call.
    static std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (const auto& c : engine::NativeBridge::Default().RecordedCalls()) {
            out.push_back(engine::NativeBridge::FormatTypedCall(c.method, c.args));
        }
        return out;
    }
};

TEST_F(KeyboardOpenTest, OpenShowsTheNativeKeyboardAndStartsAFreshInput) {
    KeyboardWrapper& old = KeyboardWrapper::Instance();
    // Leaves a composition, a pending delete and a done flag behind, each of which Open has to
    // wipe.
    old.ComposingTextEvent("zz");
    old.DeleteSurroundingText(9, 0);
    old.SetDone(true);
    KeyboardWrapper& w = KeyboardWrapper::Open("hi", 3, true, false, true, true, "unused");
    // The shared instance is reset in place, so a reference taken before Open, such as `old`,
    // still points to the wrapper in use.
    EXPECT_EQ(&w, &KeyboardWrapper::Instance());
    // The starting text and the final string do not appear in the native call; the text is kept in
    // the wrapper.
    EXPECT_THAT(Calls(), ElementsAre("showKeyboard(3, true, false, true)", "showKeyboard()"));
    EXPECT_EQ(w.text(), "hi");
    EXPECT_EQ(w.leftMoveLen(), 0);
    EXPECT_EQ(w.composingLen(), 0);
    EXPECT_TRUE(w.active());
    EXPECT_FALSE(w.done());
    w.SetActive(false);
    EXPECT_EQ(Calls().back(), "hideKeyboard()");
}

TEST_F(KeyboardOpenTest, AWrapperOverTheEngineKeyboardOnlyForwards) {
    auto keyboard = engine::TouchScreenKeyboard::Open("abc");
    KeyboardWrapper w(keyboard);
    EXPECT_EQ(w.text(), "abc");
    w.SetText("xyz");
    EXPECT_EQ(keyboard->text(), "xyz");
    // Over an engine keyboard the flag is read from that keyboard, so setting it here has no
    // effect until Submit.
    w.SetDone(true);
    EXPECT_FALSE(w.done());
    keyboard->Submit();
    EXPECT_TRUE(w.done());
    EXPECT_FALSE(w.active());
    // Submit had made the keyboard inactive; the request is forwarded and turns that same keyboard
    // on again.
    w.SetActive(true);
    EXPECT_TRUE(keyboard->active());
    // Visibility changes touch the wrapper's own flags, never the native keyboard.
    w.VisibilityChanged(false);
    EXPECT_FALSE(w.visible());
    EXPECT_TRUE(Calls().empty());
}

}  // namespace
}  // namespace qov::test
