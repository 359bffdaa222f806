/*
 * Drives a UIInput through the keyboard that the framework hooks supply on Android. A message sent
 * over the bridge reaches the shared KeyboardWrapper through the QOVSDK object, and the input
 * applies it as an edit on the next step; calls to the native side are recorded and compared as
 * text. An Arabic input that is not hidden goes another way: it types in the engine's
 * TouchScreenKeyboard and gets the whole text back. The wrapper is one instance for the whole
 * process, so it is replaced before and after each test.
 */
#include "platform/InputKeyboard.h"

#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app/FrameworkHooks.h"
#include "engine/app/Application.h"
#include "engine/app/TouchScreenKeyboard.h"
#include "engine/native/NativeBridge.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UIInput.h"
#include "engine/ui/UIKeyboard.h"
#include "engine/ui/UILabel.h"
#include "platform/KeyboardWrapper.h"
#include "platform/QOVSDK.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

using engine::UIInput;
using ::testing::ElementsAre;

// A text input on an Android phone with the framework's keyboard source; the native side is
// the bridge's stand-in, which records the calls and delivers the keyboard's events.
class InputKeyboardTest : public UIInputScene {
protected:
    void SetUp() override {
        UIInputScene::SetUp();
        InstallFrameworkHooks();
        engine::Application::SetPlatform(engine::Platform::Android);
        // The name counts: Native() addresses its messages to an object called "QOVSDK".
        engine::SceneObject::Create("QOVSDK")->AddComponent<QOVSDK>();
        KeyboardWrapper::Instance() = KeyboardWrapper();
        bridge().SetRecording(true);
        Step();
    }
    void TearDown() override {
        // The hook is global and would otherwise give later tests in this process the framework's
        // keyboard.
        engine::UIHooks::keyboardSource = nullptr;
        KeyboardWrapper::Instance() = KeyboardWrapper();
        UIInputScene::TearDown();
    }
    static engine::NativeBridge& bridge() { return engine::NativeBridge::Default(); }

    // `maxLines` decides how the keyboard opens: 1 gives a single-line one, and the Arabic cases
    // pass 0 to get a multi-line one.
    UIInput* MakeInput(const std::string& value, int maxLines = 1) {
        QuadWidget* w = Button("in", {0, 0}, 1, 300, 40);
        engine::SceneObject* so = engine::SceneObject::Create("Label", w->sceneObject());
        auto* label = so->AddComponent<engine::UILabel>();
        label->SetMaxLineCount(maxLines);
        auto* in = w->sceneObject()->AddComponent<UIInput>();
        in->label = engine::Handle<engine::UILabel>(label);
        // With everything selected on focus, the first composed letters would replace the old
        // value instead of following it: "x" and "ab" would give "ab", not "xab".
        in->selectAllTextOnFocus = false;
        in->SetDefaultText("say");
        in->Set(value, false);
        in->onSubmit.Add([this] { ++submits_; });
        Step();
        // Drops calls made while the input was being built, so Calls() begins with what the test
        // itself causes.
        bridge().ClearRecordedCalls();
        return in;
    }
    // The selection, then the frame the keyboard opens on.
    void Open(UIInput* in) {
        in->SetSelected(true);
        Step();
    }
    // The step belongs to the delivery: a message changes the wrapper at once, but the input takes
    // edits once a frame.
    void Native(const std::string& receiver, const std::string& message) {
        bridge().SendMessage("QOVSDK", receiver, message);
        Step();
    }
    // Reading also clears the record, so each result holds just the calls since the one before.
    static std::vector<std::string> Calls() {
        std::vector<std::string> out;
        for (const auto& c : bridge().RecordedCalls()) {
            out.push_back(engine::NativeBridge::FormatTypedCall(c.method, c.args));
        }
        bridge().ClearRecordedCalls();
        return out;
    }

    int submits_ = 0;
};

TEST_F(InputKeyboardTest, ThePlatformsKeyboardReportsEditsThatTheInputApplies) {
    UIInput* in = MakeInput("x");
    Open(in);
    ASSERT_NE(in->keyboard(), nullptr);
    EXPECT_TRUE(in->keyboard()->reportsEdits());
    EXPECT_THAT(Calls(), ElementsAre("showKeyboard(0, false, false, false)", "showKeyboard()"))
        << "opened empty, without autocorrection, single-line";
    // The keyboard does not know the "x" already in the input. It reports edits relative to the
    // caret, which is why the value can keep text the wrapper never saw.
    EXPECT_EQ(KeyboardWrapper::Instance().text(), "");

    // The worked sequence of an input method: composing grows, then commits, without
    // duplicating a letter; the composing part stays selected meanwhile.
    Native("ComposingTextEvent", "ab");
    EXPECT_EQ(in->value(), "xab");
    // The range 1 to 3 covers "ab", the part still being composed behind the "x".
    EXPECT_EQ(in->selectionStart(), 1);
    EXPECT_EQ(in->selectionEnd(), 3);
    // The input method sends the whole composition again, not just the new letter. The two marked
    // units are replaced by three; plain insertion would give "xababc".
    Native("ComposingTextEvent", "abc");
    EXPECT_EQ(in->value(), "xabc");
    EXPECT_EQ(in->selectionStart(), 1);
    Native("KeyboardCommitText", "abc");
    EXPECT_EQ(in->value(), "xabc");
    EXPECT_FALSE(in->hasSelection());
    EXPECT_EQ(in->cursorPosition(), 4);

    // Deletes left of the caret reach the value; the count after ":" is not used.
    Native("DeleteSurroundingText", "2:7");
    // The caret stood at 4, so the two units left of it go and "xabc" becomes "xa".
    EXPECT_EQ(in->value(), "xa");

    // Placing the caret and selecting everything first finish the composition natively.
    Press({0, 0});
    Release({0, 0});
    in->SelectAll();
    // One call comes from the press and one from SelectAll; the two showKeyboard calls were taken
    // by the earlier Calls().
    EXPECT_THAT(Calls(), ElementsAre("forceFinishComposing()", "forceFinishComposing()"));

    // A line break in a single-line input submits.
    in->SetCursorPosition(2);
    // With the caret at 2 nothing is selected any more, so "b" joins "xa" instead of replacing it.
    // The line break is turned into the submit and does not enter the value.
    Native("KeyboardCommitText", "b\n");
    EXPECT_EQ(in->value(), "xab");
    EXPECT_EQ(submits_, 1);

    // The keyboard going away deselects without another submit.
    Native("KeyboardVisiabilityChanged", "false");
    EXPECT_FALSE(in->isSelected());
    EXPECT_EQ(in->keyboard(), nullptr);
    EXPECT_EQ(submits_, 1);
}

TEST_F(InputKeyboardTest, DeselectingHidesThePlatformsKeyboardAndAPasswordOpensItSecure) {
    UIInput* in = MakeInput("");
    // Both types are set before Open because they are passed on when the keyboard is shown:
    // NumberPad as the 4, Password as the last flag.
    in->inputType = UIInput::InputType::Password;
    in->keyboardType = UIInput::KeyboardType::NumberPad;
    Open(in);
    EXPECT_THAT(Calls(), ElementsAre("showKeyboard(4, false, false, true)", "showKeyboard()"));
    in->SetSelected(false);
    EXPECT_THAT(Calls(), ElementsAre("hideKeyboard()"));
    EXPECT_FALSE(KeyboardWrapper::Instance().active());
}

TEST_F(InputKeyboardTest, AnArabicInputTypesInTheEngineKeyboardsOwnBox) {
    // The options expected of the engine keyboard for each input type; `what` names the case in
    // failure output.
    struct Case {
        const char* what;
        UIInput::InputType type;
        bool autocorrection, multiline, secure;
    };
    for (const Case& c :
         {Case{"autocorrect, multi-line", UIInput::InputType::AutoCorrect, true, true, false},
          Case{"standard", UIInput::InputType::Standard, false, true, false},
          Case{"password", UIInput::InputType::Password, false, false, true}}) {
        SCOPED_TRACE(c.what);
        UIInput* in = MakeInput("salam", 0);
        in->isSupportArabic = true;
        in->inputType = c.type;
        Open(in);
        ASSERT_NE(in->keyboard(), nullptr);
        EXPECT_FALSE(in->keyboard()->reportsEdits());
        EXPECT_TRUE(Calls().empty()) << "the platform's keyboard stays shut";
        std::shared_ptr<engine::TouchScreenKeyboard> k = engine::TouchScreenKeyboard::Current();
        ASSERT_NE(k, nullptr);
        // This keyboard starts with the full value, because it edits a text of its own; the one
        // that reports edits opens empty.
        EXPECT_EQ(k->text(), "salam");
        EXPECT_EQ(k->options().autocorrection, c.autocorrection);
        // A password stays single-line even though its label, like the others, was made with a
        // line count of 0.
        EXPECT_EQ(k->options().multiline, c.multiline);
        EXPECT_EQ(k->options().secure, c.secure);
        EXPECT_EQ(k->options().placeholder, "say");

        // The whole text comes back each frame it changes.
        k->SetText("salam alaykum");
        Step();
        EXPECT_EQ(in->value(), "salam alaykum");
        k->Submit();
        Step();
        EXPECT_FALSE(in->isSelected());
        // The next round makes an input of its own, so this one is removed first.
        engine::Object::Destroy(in->sceneObject());
        Step();
    }
    // A hidden Arabic input has no text of its own to show: the platform's keyboard.
    UIInput* hidden = MakeInput("");
    hidden->isSupportArabic = true;
    hidden->hideInput = true;
    Open(hidden);
    ASSERT_NE(hidden->keyboard(), nullptr);
    EXPECT_TRUE(hidden->keyboard()->reportsEdits());
}

TEST_F(InputKeyboardTest, TheEditViewTakesNothingWhileTheNativeSideIsQuiet) {
    KeyboardWrapper w;
    // Reads from a local wrapper, with no bridge and no input between, so each TakeEdit shows
    // exactly what the events before it left.
    std::shared_ptr<engine::UIKeyboard> view = InputKeyboard::EditsOf(w);
    w.SetVisible(true);
    engine::UIKeyboardEdit e;
    EXPECT_FALSE(view->TakeEdit(e));
    w.ComposingTextEvent("ab");
    ASSERT_TRUE(view->TakeEdit(e));
    EXPECT_EQ(e.insert, "ab");
    EXPECT_EQ(e.composingLen, 2);
    // Nothing was marked before the first composition, so there is no selection to drop.
    EXPECT_FALSE(e.collapseSelection);
    EXPECT_FALSE(view->TakeEdit(e)) << "taken once";
    w.FinishComposingTextEvent();
    ASSERT_TRUE(view->TakeEdit(e)) << "the marking must go";
    EXPECT_TRUE(e.compositionEnded);
    EXPECT_TRUE(e.collapseSelection);
    // The text is already in the input, so ending the composition neither inserts nor deletes; the
    // edit just lifts the marking.
    EXPECT_EQ(e.insert, "");
    EXPECT_EQ(e.deleteLeft, 0);
}

}  // namespace
}  // namespace qov::test
