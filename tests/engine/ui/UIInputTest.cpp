/*
 * Checks text inputs from the first key to submission: caret arithmetic, filters, return handling,
 * focus, and the two ways a touch keyboard feeds an input. The fixture builds an input as a button
 * with a label child; tests then drive it by direct calls, taps or keyboard edits and compare the
 * value, the label's text and the caret. Listeners attached by MakeInput write to fixture fields,
 * so inputs made in one test share the same counters. Direct calls act at once, while a touch
 * keyboard opens and delivers its text during a frame, so those tests need a Step in between.
 */
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Application.h"
#include "engine/app/TouchScreenKeyboard.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UIInput.h"
#include "engine/ui/UIKeyboard.h"
#include "engine/ui/UILabel.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

using engine::TouchScreenKeyboard;
using engine::UIInput;
using engine::UIKeyboardEdit;

// An input whose label wraps lines, and that remembers where its caret was shown.
class MultiLineInput : public UIInput {
    ENGINE_TYPE(MultiLineInput, UIInput, "Test.MultiLineInput")

public:
    bool multiline = true;
    // These hold what the input last told its label side, and -1 until it has told anything. They
    // count shown characters, not UTF-16 units of the value: in the password test the caret is 3
    // while cursorPosition() is 4.
    int caret = -1;
    int selA = -1;
    int selB = -1;

protected:
    bool LabelIsMultiline() const override { return multiline; }
    void OnCaretChanged(int c, int a, int b) override {
        caret = c;
        selA = a;
        selB = b;
    }
};

// An input that keeps its focus when the toolkit deselects it (a chat box).
class StickyInput : public UIInput {
    ENGINE_TYPE(StickyInput, UIInput, "Test.StickyInput")

protected:
    // Doing nothing here keeps the input selected when the toolkit moves its selection elsewhere;
    // Deselect still ends it.
    void OnDeselectEvent() override {}
};

// A keyboard that reports scripted edits, as an input method composing text does.
class EditKeyboard : public engine::UIKeyboard {
public:
    // Edits are handed out in order. The input uses up one a frame, so three queued edits need
    // three Steps.
    std::deque<UIKeyboardEdit> edits;
    bool isActive = true;
    bool isDone = false;
    int finished = 0;
    // Filled in by the test's keyboardSource hook, to show what the input asked for when it opened
    // the keyboard.
    engine::UIKeyboardRequest request;

    bool active() const override { return isActive; }
    void SetActive(bool v) override { isActive = v; }
    bool done() const override { return isDone; }
    bool reportsEdits() const override { return true; }
    bool TakeEdit(UIKeyboardEdit& out) override {
        if (edits.empty()) {
            return false;
        }
        out = edits.front();
        edits.pop_front();
        return true;
    }
    void FinishComposition() override { ++finished; }
};

// Builds one edit in the order an input applies it: collapse the marked part, delete `del` units
// to the left, insert the text, and leave `composing` units marked. Edit(true, 2, "abc", 3) turns
// a marked "ab" into a marked "abc".
UIKeyboardEdit Edit(bool collapse, int del, std::string insert, int composing) {
    UIKeyboardEdit e;
    e.collapseSelection = collapse;
    e.deleteLeft = del;
    e.insert = std::move(insert);
    e.composingLen = composing;
    // Set for plain typing, such as Edit(false, 0, "d\n", 0). A commit that replaces marked text,
    // such as Edit(true, 3, "abc", 0), leaves it false because it collapses the selection.
    e.compositionEnded = !collapse && composing == 0;
    return e;
}

class UIInputTest : public UIInputScene {
protected:
    void SetUp() override {
        UIInputScene::SetUp();
        // The platform is global and several tests switch it to Android, so each test starts by
        // putting it back to a desktop.
        engine::Application::SetPlatform(engine::Platform::WindowsPlayer);
    }
    void TearDown() override {
        // A hook set by a test refers to that test's locals, which are gone by now. It must be
        // dropped before the base teardown or the next test could call it.
        engine::UIHooks::keyboardSource = nullptr;
        UIInputScene::TearDown();
    }

    template <class T = UIInput>
    T* MakeInput(const std::string& name, engine::Vector2 at) {
        // At 40 high, inputs whose centres are 100 apart do not overlap, which the test that taps
        // from one input to another relies on.
        QuadWidget* w = Button(name, at, 1, 300, 40);
        engine::SceneObject* labelObject = engine::SceneObject::Create("Label", w->sceneObject());
        auto* label = labelObject->AddComponent<engine::UILabel>();
        // This grey is the colour the label returns to once the input is deselected; the tapping
        // test compares against it.
        label->setColor({0.5f, 0.5f, 0.5f, 1.0f});
        T* input = w->sceneObject()->template AddComponent<T>();
        input->label = engine::Handle<engine::UILabel>(label);
        input->onChange.Add([this] { ++changes_; });
        // Reads the value at the moment of submission, so a test sees what a real handler would
        // see, for example "xabcd" with the typed line break already removed.
        input->onSubmit.Add([this, input] { submitted_.push_back(input->value()); });
        return input;
    }
    static engine::UILabel* LabelOf(UIInput* in) { return in->label.Get(); }

    int changes_ = 0;
    std::vector<std::string> submitted_;
};

// Each step starts from the state the one before it left, so adding or moving a step changes the
// expectations after it. Positions count UTF-16 units, not characters.
TEST_F(UIInputTest, CaretAndSelectionFollowInsertsAndDeletes) {
    auto* in = MakeInput<MultiLineInput>("in", {0, 0});
    in->multiline = false;
    Step();
    in->SetSelected(true);
    const std::string smile = "\xF0\x9F\x98\x80";  // two UTF-16 units

    // From here on Step names this struct and hides the fixture's Step(), so any frame the test
    // needs has to run above this line.
    struct Step {
        const char* what;
        std::function<void()> act;
        std::string value;
        int start;
        int end;
    };
    // Selecting 1 to 3 in "heXlo" covers "eX", so typing E gives "hElo" with the caret at 2. The
    // emoji then fills units 2 and 3, and one arrow key crosses both. DeleteLeft stops at the
    // start: 3 from position 2 removes two units, and 5 from position 0 removes none. With a
    // selection, a count of 1 removes all of it.
    const std::vector<Step> steps = {
        {"type", [&] { in->Insert("hello"); }, "hello", 5, 5},
        {"caret back", [&] { in->SetCursorPosition(2); }, "hello", 2, 2},
        {"type inside", [&] { in->Insert("XY"); }, "heXYllo", 4, 4},
        {"backspace", [&] { in->ProcessEvent("backspace"); }, "heXllo", 3, 3},
        {"delete", [&] { in->ProcessEvent("delete"); }, "heXlo", 3, 3},
        {"select two", [&] { in->SetSelectionStart(1); }, "heXlo", 1, 3},
        {"replace", [&] { in->Insert("E"); }, "hElo", 2, 2},
        {"emoji", [&] { in->Insert(smile); }, "hE" + smile + "lo", 4, 4},
        {"left over it", [&] { in->ProcessEvent("left"); }, "hE" + smile + "lo", 2, 2},
        {"right over it", [&] { in->ProcessEvent("right"); }, "hE" + smile + "lo", 4, 4},
        {"backspace it", [&] { in->ProcessEvent("backspace"); }, "hElo", 2, 2},
        {"three left", [&] { in->DeleteLeft(3); }, "lo", 0, 0},
        {"past the start", [&] { in->DeleteLeft(5); }, "lo", 0, 0},
        {"end", [&] { in->ProcessEvent("end"); }, "lo", 2, 2},
        {"select all", [&] { in->SelectAll(); }, "lo", 0, 2},
        {"selection counts one", [&] { in->DeleteLeft(1); }, "", 0, 0},
        {"line break dropped", [&] { in->Insert("a\nb"); }, "ab", 2, 2},
    };
    for (const Step& s : steps) {
        s.act();
        EXPECT_EQ(in->value(), s.value) << s.what;
        EXPECT_EQ(in->selectionStart(), s.start) << s.what;
        EXPECT_EQ(in->selectionEnd(), s.end) << s.what;
        // The cursor is the end of the selection in all these steps; SetSelectionStart moves the
        // other side and leaves the cursor at 3.
        EXPECT_EQ(in->cursorPosition(), s.end) << s.what;
    }
    EXPECT_EQ(in->caret, 2) << "the label side hears where the caret is";
    EXPECT_EQ(LabelOf(in)->text(), "ab");
}

TEST_F(UIInputTest, ValidationAndTheCharacterLimitFilterWhatIsTyped) {
    auto* in = MakeInput("in", {0, 0});
    struct Case {
        UIInput::Validation validation;
        int limit;
        const char* typed;
        const char* value;
    };
    // Integer keeps a minus in front and drops the later one; Float keeps the first point.
    // Username lowers capitals and drops the space, while Name capitalises each word and joins two
    // spaces into one. A limit of 0 means no limit. In the last case "ab" leaves room for one unit
    // out of 3, but the emoji needs two, so it is left out whole.
    const Case cases[] = {
        {UIInput::Validation::Integer, 0, "-1a2-3", "-123"},
        {UIInput::Validation::Float, 0, "1.2.3x", "1.23"},
        {UIInput::Validation::Alphanumeric, 0, "a_b-1!", "ab1"},
        {UIInput::Validation::Username, 0, "Bob_1 x", "bob_1x"},
        {UIInput::Validation::Name, 0, "ann  lee'o", "Ann Lee'o"},
        {UIInput::Validation::None, 4, "abcdef", "abcd"},
        // A pair is not cut in half by the limit.
        {UIInput::Validation::None, 3, "ab\xF0\x9F\x98\x80", "ab"},
    };
    for (const Case& c : cases) {
        in->validation = c.validation;
        in->characterLimit = c.limit;
        // Emptied first, so text from the case before neither uses up the limit nor affects which
        // characters may follow.
        in->Set("", false);
        in->Insert(c.typed);
        EXPECT_EQ(in->value(), c.value) << c.typed;
        // Set goes through the same rules.
        in->Set(c.typed, false);
        EXPECT_EQ(in->value(), c.value) << "set " << c.typed;
    }
}

// The second argument of CheckReturnKey says whether ctrl is held, and ctrl swaps the two meanings
// of return in a multi-line input. By default return breaks the line and ctrl submits; with
// OnReturnKey::Submit it is the other way round.
TEST_F(UIInputTest, AReturnInASingleLineInputSubmitsAndInAMultiLineOneBreaksTheLine) {
    auto* in = MakeInput<MultiLineInput>("in", {0, 0});
    Step();
    in->SetSelected(true);
    in->multiline = false;
    in->CheckReturnKey("ok\n", false);
    EXPECT_EQ(in->value(), "ok");
    EXPECT_EQ(submitted_, (std::vector<std::string>{"ok"}));

    in->multiline = true;
    in->CheckReturnKey("\n", false);
    EXPECT_EQ(in->value(), "ok\n") << "a line break";
    EXPECT_EQ(submitted_.size(), 1u);
    in->CheckReturnKey("\n", true);
    EXPECT_EQ(submitted_.size(), 2u) << "ctrl makes return submit";
    in->onReturnKey = UIInput::OnReturnKey::Submit;
    in->CheckReturnKey("\n", false);
    EXPECT_EQ(submitted_.size(), 3u);
    in->CheckReturnKey("\n", true);
    EXPECT_EQ(in->value(), "ok\n\n") << "and ctrl then breaks the line";

    // The UI camera's submit keys reach it as keys.
    engine::Input::SetKey("return", true);
    Step();
    EXPECT_EQ(submitted_.size(), 4u);
}

TEST_F(UIInputTest, TappingSelectsShowsTheValueAndTappingElsewhereShowsTheDefaultText) {
    auto* in = MakeInput("in", {0, 0});
    in->SetDefaultText("Your name");
    in->activeTextColor = {1, 0, 0, 1};
    Step();
    engine::UILabel* label = LabelOf(in);
    EXPECT_EQ(label->text(), "Your name");
    Tap({0, 0});
    EXPECT_TRUE(in->isSelected());
    EXPECT_EQ(UIInput::selection(), in);
    EXPECT_EQ(label->text(), "") << "an empty selected input clears its prompt";
    EXPECT_EQ(label->color(), in->activeTextColor);
    in->Insert("Ann");
    // The input is 40 high around y 0, so this point lies well outside it and the tap lands on
    // nothing.
    Tap({0, 300});
    EXPECT_FALSE(in->isSelected());
    EXPECT_EQ(label->text(), "Ann");
    EXPECT_EQ(label->color(), (engine::Color{0.5f, 0.5f, 0.5f, 1.0f}));

    // Selecting again selects the whole value; notClearWhenClick keeps the prompt up.
    Tap({0, 0});
    EXPECT_EQ(in->selectionStart(), 0);
    EXPECT_EQ(in->selectionEnd(), 3);
    in->Set("", true);
    EXPECT_EQ(label->text(), "");
    in->notClearWhenClick = true;
    // The flag is a plain field and does not refresh the label. Setting the cursor does, even to
    // the position it already has.
    in->SetCursorPosition(0);
    EXPECT_EQ(label->text(), "Your name");
    // Typing "Ann" and the Set with true make two. Tapping, the default text and moving the cursor
    // do not count as changes.
    EXPECT_EQ(changes_, 2);
}

TEST_F(UIInputTest, APasswordShowsOneMarkPerCharacter) {
    auto* in = MakeInput<MultiLineInput>("pw", {0, 0});
    in->inputType = UIInput::InputType::Password;
    Step();
    in->SetSelected(true);
    // The literal is split because a hex escape takes in all hex digits that follow: "\x80b" would
    // be read as a single escape. The text is three characters but four UTF-16 units, so the
    // value's cursor is 4 while the label has three marks.
    in->Insert(
        "a\xF0\x9F\x98\x80"
        "b");
    EXPECT_EQ(LabelOf(in)->text(), "***");
    EXPECT_EQ(in->cursorPosition(), 4);
    EXPECT_EQ(in->caret, 3) << "the caret stands after the third mark";
}

TEST_F(UIInputTest, OnAPhoneTheTouchKeyboardOpensTheFrameAfterTheSelectionAndFeedsTheValue) {
    engine::Application::SetPlatform(engine::Platform::Android);
    auto* in = MakeInput("in", {0, 0});
    // Set with false does not fire onChange, so changes_ stays 0 until the keyboard's text arrives
    // below.
    in->Set("hi", false);
    in->inputType = UIInput::InputType::Password;
    in->SetDefaultText("pin");
    Step();
    Press({0, 0});
    EXPECT_EQ(in->keyboard(), nullptr);
    // Press ran one frame and left no keyboard. Release runs two, the Ended one and an empty one,
    // and the keyboard is open by the end of them.
    Release({0, 0});
    ASSERT_NE(in->keyboard(), nullptr);
    auto k = TouchScreenKeyboard::Current();
    // An ASSERT, because the lines below follow the pointer and a null would crash the whole test
    // run.
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->text(), "hi");
    EXPECT_TRUE(k->options().secure);
    EXPECT_FALSE(k->options().autocorrection);
    EXPECT_EQ(k->options().placeholder, "pin");
    EXPECT_EQ(k->selectionStart(), 0) << "the selection of all goes to the keyboard";
    EXPECT_EQ(k->selectionLength(), 2);

    k->SetText("hi there");
    Step();
    EXPECT_EQ(in->value(), "hi there");
    EXPECT_EQ(changes_, 1);
    // Takes a start and a length: 3 and 5 give the range 3 to 8, the word "there" in "hi there".
    k->SetSelection(3, 5);
    Step();
    EXPECT_EQ(in->selectionStart(), 3);
    EXPECT_EQ(in->selectionEnd(), 8);

    // The keyboard finishing deselects the input without submitting it.
    k->Submit();
    Step();
    EXPECT_FALSE(in->isSelected());
    EXPECT_EQ(in->keyboard(), nullptr);
    EXPECT_TRUE(submitted_.empty());
    EXPECT_EQ(engine::UICamera::selectedObject(), nullptr);
}

TEST_F(UIInputTest, ATouchKeyboardsCompositionShowsAtTheCaretUntilCommitted) {
    engine::Application::SetPlatform(engine::Platform::Android);
    auto* in = MakeInput<MultiLineInput>("in", {0, 0});
    in->Set("ac", false);
    // Otherwise focusing would select the whole of "ac", and the test needs a plain caret between
    // the two letters.
    in->selectAllTextOnFocus = false;
    Step();
    in->SetSelected(true);
    // The keyboard opens in the frame after the selection, so this Step must come before Current()
    // is asked.
    Step();
    auto k = TouchScreenKeyboard::Current();
    ASSERT_NE(k, nullptr);
    // Start 1 and length 0 put the caret between "a" and "c". Composing "bb" there shows "abbc"
    // with 1 to 3 marked, and the value stays "ac". Commit then puts "b" in place of the
    // composition, so the caret ends at 1 + 1 = 2.
    k->SetSelection(1, 0);
    k->Compose("bb");
    Step();
    EXPECT_EQ(LabelOf(in)->text(), "abbc");
    EXPECT_EQ(in->value(), "ac") << "not part of the value yet";
    EXPECT_EQ(in->selA, 1) << "the composition shows selected";
    EXPECT_EQ(in->selB, 3);
    k->Commit("b");
    Step();
    EXPECT_EQ(in->value(), "abc");
    EXPECT_EQ(LabelOf(in)->text(), "abc");
    EXPECT_EQ(in->cursorPosition(), 2);
}

TEST_F(UIInputTest, TappingFromOneInputToAnotherKeepsTheKeyboardUp) {
    engine::Application::SetPlatform(engine::Platform::Android);
    auto* first = MakeInput("first", {0, 0});
    auto* second = MakeInput("second", {0, 100});
    Step();
    Tap({0, 0});
    ASSERT_TRUE(TouchScreenKeyboard::visible());
    // Kept to show further down that the second input opens a keyboard of its own and does not
    // take over this one.
    auto k1 = TouchScreenKeyboard::Current();
    // This press takes the focus from the first input before the second one has it. If the
    // keyboard closed in that gap, it would go down and come up again on each change of input.
    Press({0, 100});
    EXPECT_FALSE(first->isSelected());
    EXPECT_TRUE(TouchScreenKeyboard::visible()) << "kept up for the next input";
    Release({0, 100});
    EXPECT_TRUE(second->isSelected());
    EXPECT_NE(TouchScreenKeyboard::Current(), k1);
    EXPECT_TRUE(TouchScreenKeyboard::visible());
    // Tapping empty space hides it.
    Tap({400, 300});
    EXPECT_FALSE(TouchScreenKeyboard::visible());
}

TEST_F(UIInputTest, AnEditReportingKeyboardComposesWithoutDuplicatesAndALineBreakSubmits) {
    engine::Application::SetPlatform(engine::Platform::Android);
    // Shared between the input, which gets it from the hook, and the test, which keeps queuing
    // edits and reading the counters.
    auto keyboard = std::make_shared<EditKeyboard>();
    int opened = 0;
    engine::UIHooks::keyboardSource = [&](UIInput& input, const engine::UIKeyboardRequest& r) {
        EXPECT_EQ(&input, engine::UIInput::selection());
        keyboard->request = r;
        ++opened;
        return keyboard;
    };
    auto* in = MakeInput("in", {0, 0});
    // This is a plain UIInput without MultiLineInput's override, so the label's line limit is what
    // makes it single-line.
    LabelOf(in)->SetMaxLineCount(1);  // a single-line input
    in->Set("x", false);
    in->selectAllTextOnFocus = false;
    Step();
    in->SetSelected(true);
    Step();
    ASSERT_EQ(opened, 1);
    EXPECT_EQ(keyboard->request.text, "x");
    EXPECT_FALSE(keyboard->request.secure);

    // Composing "ab", then "abc", then committing "abc", as an input method reports it.
    keyboard->edits = {Edit(false, 0, "ab", 2), Edit(true, 2, "abc", 3), Edit(true, 3, "abc", 0)};
    Step();
    EXPECT_EQ(in->value(), "xab");
    EXPECT_EQ(in->selectionStart(), 1) << "the composing part stays marked";
    EXPECT_EQ(in->selectionEnd(), 3);
    Step();
    EXPECT_EQ(in->value(), "xabc");
    EXPECT_EQ(in->selectionStart(), 1);
    Step();
    EXPECT_EQ(in->value(), "xabc");
    EXPECT_FALSE(in->hasSelection());
    EXPECT_EQ(in->cursorPosition(), 4);

    // A press into the text and a select-all both end the composition first.
    Press({0, 0});
    Release({0, 0});
    in->SelectAll();
    EXPECT_EQ(keyboard->finished, 2);

    // A line break typed into a single-line input submits; the text arrives without it.
    in->SetCursorPosition(4);
    keyboard->edits = {Edit(false, 0, "d\n", 0)};
    Step();
    EXPECT_EQ(in->value(), "xabcd");
    EXPECT_EQ(submitted_, (std::vector<std::string>{"xabcd"}));
    EXPECT_TRUE(in->isSelected());

    // Pausing puts the platform's keyboard away; closing it deselects without submitting.
    runtime().Pause(true);
    EXPECT_FALSE(keyboard->isActive);
    runtime().Pause(false);
    Step();
    EXPECT_FALSE(in->isSelected());
    EXPECT_EQ(submitted_.size(), 1u);
}

TEST_F(UIInputTest, ASubclassMayKeepItsFocusUntilDeselectIsCalled) {
    auto* chat = MakeInput<StickyInput>("chat", {0, 0});
    QuadWidget* other = Button("other", {0, 200}, 1);
    Step();
    Tap({0, 0});
    ASSERT_TRUE(chat->isSelected());
    // After this tap the two selections differ: the UI camera's selected object is the other
    // button, while UIInput::selection() is still the chat. Code that needs the focused input must
    // ask the second.
    Tap({0, 200});
    EXPECT_EQ(engine::UICamera::selectedObject(), other->sceneObject());
    EXPECT_TRUE(chat->isSelected()) << "the toolkit's deselection is ignored";
    EXPECT_EQ(UIInput::selection(), chat);
    chat->Deselect();
    EXPECT_FALSE(chat->isSelected());
    EXPECT_EQ(UIInput::selection(), nullptr);
}

TEST_F(UIInputTest, UpAndDownGoToTheArrowHooksWhenSet) {
    auto* in = MakeInput("in", {0, 0});
    Step();
    in->SetSelected(true);
    in->Insert("abc");
    in->SetCursorPosition(1);
    in->ProcessEvent("up");
    EXPECT_EQ(in->cursorPosition(), 0) << "without a hook: to the start";
    int ups = 0;
    in->onUpArrow = [&] { ++ups; };
    in->SetCursorPosition(2);
    // With the hook set, the key counts as handled and the caret stays at 2; without it, the same
    // key moved the caret from 1 to 0. A key the input has no use for, such as tab, returns false.
    EXPECT_TRUE(in->ProcessEvent("up"));
    EXPECT_EQ(ups, 1);
    EXPECT_EQ(in->cursorPosition(), 2);
    EXPECT_FALSE(in->ProcessEvent("tab"));
}

}  // namespace
}  // namespace qov::test
