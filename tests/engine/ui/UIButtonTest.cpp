/*
 * Exercises click delegates and the button components built on them, from a bare delegate list up
 * to a window loaded from a bundle. A recording component collects the calls that stored delegates
 * make by method name, while plain callbacks append to local vectors, so each test compares whole
 * call sequences. Tests with input build a widget, step the scene, then press or tap at panel
 * positions and read the resulting state, colour or scale. Time passes only through stepped
 * frames, so tween checks rest on frame counts and not on the wall clock.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/assets/Bundle.h"
#include "engine/assets/ObjectTemplate.h"
#include "engine/object/Fields.h"
#include "engine/ui/TweenColor.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UIButtonScale.h"
#include "engine/ui/UIDelegateList.h"
#include "tests/engine/ui/UIInputScene.h"
#include "tests/fixtures/TestTypes.h"

namespace qov::test {
namespace {

using engine::Color;
using engine::SceneObject;
using engine::UIButton;
using engine::UIDelegateList;
using engine::Vector3;
using Events = std::vector<std::string>;

// Records calls made through stored delegates.
class DelegateTarget : public engine::Behaviour {
    ENGINE_CREATABLE_TYPE(DelegateTarget, Behaviour, "Test.DelegateTarget")

public:
    std::vector<std::string> calls;
    // Set only while the "grow" call should extend a running list; null makes that call a plain
    // record. The list is not owned.
    UIDelegateList* list = nullptr;
    void Note(std::string what) {
        calls.push_back(what);
        if (what == "grow" && list) {
            list->Add([this] { calls.push_back("added later"); });
        }
    }
    static void DeclareFields(engine::Fields<DelegateTarget>& f) {
        // Stored delegates name their method as a string, so the text here must match the "Note"
        // used in the tests.
        f.Method("Note", &DelegateTarget::Note);
    }
};

class UIButtonTest : public UIInputScene {
protected:
    // The button component sits on the same object as the widget, which is why tests can reach the
    // widget through the button's GetComponent.
    UIButton* MakeButton(const std::string& name, engine::Vector2 at) {
        QuadWidget* w = Button(name, at, 1);
        return w->sceneObject()->AddComponent<UIButton>();
    }
};

TEST_F(UIButtonTest, StoredDelegatesRunBeforeCallbacksAndOneShotsRunOnce) {
    SceneObject* so = SceneObject::Create("target");
    auto* target = so->AddComponent<DelegateTarget>();
    UIDelegateList list;
    target->list = &list;
    // These two entries go through the method name with one stored argument. The second makes Note
    // add a callback while the list is executing.
    list.stored.push_back(engine::EventDelegate{
        engine::Handle<engine::Object>(target), "Note", {engine::DelegateArg("stored")}});
    list.stored.push_back(engine::EventDelegate{
        engine::Handle<engine::Object>(target), "Note", {engine::DelegateArg("grow")}});
    std::vector<std::string>& calls = target->calls;
    const int keep = list.Add([&] { calls.push_back("keep"); });
    list.Add([&] { calls.push_back("once"); }, true);
    int selfRemoving = 0;
    // The id is known only after Add returns, so the callback captures the variable by reference
    // and reads it when it runs. A capture by value would remove id 0.
    selfRemoving = list.Add([&] {
        calls.push_back("removes itself");
        list.Remove(selfRemoving);
    });
    list.Execute();
    EXPECT_EQ(calls, (Events{"stored", "grow", "keep", "once", "removes itself"}))
        << "a callback added while it runs waits for the next call";
    calls.clear();
    // Without this the second run's "grow" would add yet another callback. The expected list then
    // shows the earlier addition running, with the one-shot and the self-removed callback gone.
    target->list = nullptr;
    list.Execute();
    EXPECT_EQ(calls, (Events{"stored", "grow", "keep", "added later"}));
    // An id is good for one removal: the first call reports success, the second reports that
    // nothing was found.
    EXPECT_TRUE(list.Remove(keep));
    EXPECT_FALSE(list.Remove(keep));

    // A delegate whose target is gone logs and the rest still run.
    calls.clear();
    engine::Object::DestroyImmediate(so);
    list.Execute();
    EXPECT_EQ(LogsContaining("is gone").size(), 2u);
}

TEST_F(UIButtonTest, ADelegateListIsAStoredArrayAndACopyCarriesOnlyTheStoredDelegates) {
    UIButton* b = MakeButton("b", {0, 0});
    auto* target = b->sceneObject()->AddComponent<DelegateTarget>();
    // The delegate points at a component on the button's own object, so the reference lies inside
    // the hierarchy that gets copied.
    b->onClick.stored.push_back(
        engine::EventDelegate{engine::Handle<engine::Object>(target), "Note", {"tap"}});
    b->onClick.Add([] { FAIL() << "a callback does not travel with a copy"; });
    EXPECT_EQ(UIDelegateList::Find(b, "onClick"), &b->onClick);
    EXPECT_EQ(UIDelegateList::Find(b, "hover"), nullptr) << "a colour, not a list";
    EXPECT_EQ(UIDelegateList::Find(target, "onClick"), nullptr);

    SceneObject* copy = SceneObject::Instantiate(b->sceneObject());
    auto* cb = copy->GetComponent<UIButton>();
    // The original holds one stored delegate and one callback, so a size of 1 shows that the
    // callback stayed behind.
    ASSERT_EQ(cb->onClick.size(), 1u);
    // The reference inside the copied delegate follows the copy.
    auto* copiedTarget = copy->GetComponent<DelegateTarget>();
    EXPECT_EQ(cb->onClick.stored[0].target.Get(), copiedTarget);
    cb->onClick.Execute();
    EXPECT_EQ(copiedTarget->calls, (Events{"tap"}));
    EXPECT_TRUE(target->calls.empty());
}

TEST_F(UIButtonTest, AClickRunsOnClickOnlyWhileTheButtonIsEnabled) {
    UIButton* b = MakeButton("ok", {0, 0});
    std::vector<std::string> seen;
    // The callback asks for the current button while the click is being sent; the check after the
    // tap expects it to be null again.
    b->onClick.Add([&] {
        seen.push_back(UIButton::current() ? UIButton::current()->sceneObject()->name() : "none");
    });
    Step();
    Tap({0, 0});
    EXPECT_EQ(seen, (Events{"ok"}));
    EXPECT_EQ(UIButton::current(), nullptr);
    b->SetIsEnabled(false);
    Tap({0, 0});
    // The count stays at 1, so the tap on the disabled button added nothing. Enabling it again
    // brings the count to 2 without adding the callback anew.
    EXPECT_EQ(seen.size(), 1u);
    EXPECT_EQ(b->state(), engine::UIButtonState::Disabled);
    b->SetIsEnabled(true);
    Tap({0, 0});
    EXPECT_EQ(seen.size(), 2u);
}

TEST_F(UIButtonTest, TheColourFollowsTheStateOverItsDurationAndComesBackOnRelease) {
    UIButton* b = MakeButton("b", {0, 0});
    auto* widget = b->GetComponent<engine::UIWidget>();
    const Color normal{0.2f, 0.4f, 0.6f, 1.0f};
    widget->SetColor(normal);
    b->duration = 0.2f;
    Step();
    Press({0, 0});
    EXPECT_EQ(b->state(), engine::UIButtonState::Pressed);
    Step(3);  // 0.1 s: half way
    EXPECT_NEAR(widget->color().r, (normal.r + b->pressed.r) / 2, 0.02f);
    // Three and four frames of 1/30 s make about 0.23 s, past the 0.2 s duration, so the colour
    // must now equal the pressed one exactly instead of within a tolerance.
    Step(4);
    EXPECT_EQ(widget->color(), b->pressed);
    Release({0, 0});
    Step(7);
    EXPECT_EQ(widget->color(), normal);
    // Hidden mid-tween, it comes back in its own colour.
    Press({0, 0});
    Step();
    // No frame is stepped after hiding, so the colour has to be restored by the deactivation
    // itself and not by a later tween update.
    b->sceneObject()->SetActive(false);
    EXPECT_EQ(widget->color(), normal);
}

TEST_F(UIButtonTest, AScaleButtonGrowsWhilePressedAndLogsAGoneTarget) {
    QuadWidget* w = Button("grow", {0, 0}, 1);
    auto* scale = w->sceneObject()->AddComponent<engine::UIButtonScale>();
    scale->duration = 0.1f;
    Step();
    Press({0, 0});
    // Four frames are about 0.13 s, longer than the 0.1 s tween, so the scale has reached its end
    // value.
    Step(4);
    EXPECT_NEAR(w->transform()->localScale().x, 1.05f, 1e-4f);
    Release({0, 0});
    Step(4);
    EXPECT_NEAR(w->transform()->localScale().x, 1.0f, 1e-4f);

    SceneObject* other = SceneObject::Create("other", panelObject_);
    // The handle is set while the object lives and the object is destroyed afterwards, so the
    // press meets a target that was assigned but no longer exists. One press must log one line.
    scale->tweenTarget = engine::Handle<engine::Transform>(other->transform());
    engine::Object::DestroyImmediate(other);
    Press({0, 0});
    EXPECT_EQ(
        LogsContaining("UIButtonScale: UIRoot/Panel/grow: the tween target is missing").size(), 1u);
    Release({0, 0});
}

TEST_F(UIButtonTest, AWindowTemplatesStoredClickDelegateCallsTheWindowsMethod) {
    // Types are registered before the bundle is loaded because the template in it carries a
    // TestPanel.
    RegisterTestTypes();
    engine::Bundle* dialogs =
        engine::Bundle::LoadFromFile(FixtureBundles("widgets") + "/ui/dialogs.bytes");
    ASSERT_NE(dialogs, nullptr) << (Logs().empty() ? "" : Logs().back());
    auto* confirm = dialogs->LoadAsset<engine::ObjectTemplate>("confirm");
    ASSERT_NE(confirm, nullptr);
    SceneObject* win = confirm->Instantiate(rootObject_);
    ASSERT_NE(win, nullptr);
    Step();
    auto* panel = win->GetComponent<TestPanel>();
    ASSERT_NE(panel, nullptr);

    // No handler is attached in code here: the click reaches the panel through delegates stored in
    // the template.
    Tap({100, 0});
    EXPECT_EQ(panel->clicks, (Events{"btn_ok"}));
    // Two delegates in order, the second with a null argument.
    Tap({-100, 0});
    EXPECT_EQ(panel->clicks, (Events{"btn_ok", "btn_back", "null"}));
    Tap({0, 0});
    EXPECT_EQ(panel->clicks.size(), 3u) << "between the buttons nothing is hit";
    // The template has its own TestPanel. Its empty list shows that the instance's delegates call
    // the instance and not the template they came from.
    EXPECT_TRUE(confirm->GetComponent<TestPanel>()->clicks.empty());
}

}  // namespace
}  // namespace qov::test
