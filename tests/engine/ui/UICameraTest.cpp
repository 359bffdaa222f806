/*
 * Drives the UI camera with simulated fingers, mouse and keys and checks which object is hit and
 * which events it receives. Each test places widgets on a panel, steps once so the scene is ready,
 * then feeds input. Widgets log their events as strings, and the tests compare those logs in
 * order, clearing them between phases. The logs are kept per object, so they show order within one
 * object but not between two. Selection, pressed state and touch counts are read from the camera's
 * static functions, and global hooks are reset after each test.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app/Screen.h"
#include "engine/assets/AudioClip.h"
#include "engine/runtime/Time.h"
#include "engine/ui/UIEventListener.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UIPlaySound.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

using engine::SceneObject;
using engine::TouchPhase;
using engine::UICamera;
using engine::UIPanel;
using engine::Vector2;
using Events = std::vector<std::string>;

class UICameraTest : public UIInputScene {
protected:
    // The hooks outlive a test and hold lambdas that capture its local variables by reference.
    // They are cleared before the base class takes the scene down, so neither that step nor a
    // later test can call into a finished stack frame.
    void TearDown() override {
        engine::UIHooks::clicked = nullptr;
        engine::UIHooks::playSound = nullptr;
        engine::UIHooks::screenResized = nullptr;
        UIInputScene::TearDown();
    }
};

TEST_F(UICameraTest, TheHighestDepthWinsAndAHigherPanelBeatsAnyWidgetBelowIt) {
    QuadWidget* low = Button("low", {0, 0}, 1, 200, 200);
    QuadWidget* high = Button("high", {50, 0}, 5, 200, 200);
    // A second panel above the first: its depth-0 widget still covers both.
    SceneObject* topPanel = SceneObject::Create("Top", rootObject_);
    topPanel->AddComponent<UIPanel>()->SetDepth(3);
    // Depth 0 is lower than both other widgets, so a hit on this one can only come from its
    // panel's depth of 3.
    QuadWidget* popup = Button("popup", {150, 0}, 0, 100, 100, topPanel);
    Step();

    struct Case {
        Vector2 at;
        const char* hit;
    };
    // Along x, low spans -100 to 100, high spans -50 to 150 and popup spans 100 to 200. At 150
    // both high and popup are candidates; at -80 only low is. The y values 99 and 101 lie on
    // either side of low's top edge at 100.
    const Case cases[] = {
        {{-80, 0}, "low"},     // only the low one there
        {{20, 0}, "high"},     // both: depth 5 over depth 1
        {{150, 0}, "popup"},   // the higher panel over depth 5
        {{400, 0}, nullptr},   // nothing
        {{-80, 99}, "low"},    // the very edge counts
        {{-80, 101}, nullptr}  // just past it
    };
    for (const Case& c : cases) {
        SceneObject* hit = UICamera::Raycast(Screen(c.at));
        EXPECT_EQ(hit ? hit->name() : std::string("none"), c.hit ? c.hit : "none")
            << "at " << c.at.x << "," << c.at.y;
    }

    // Disabled colliders, inactive objects and layers the camera ignores are not hit.
    popup->GetComponent<engine::UICollider>()->SetEnabled(false);
    // With popup out of the way, x 150 is exactly high's right edge (50 + 100). No frame is
    // stepped between these changes and the raycasts, so each change has to count at once.
    EXPECT_EQ(UICamera::Raycast(Screen({150, 0})), high->sceneObject());
    high->sceneObject()->SetActive(false);
    EXPECT_EQ(UICamera::Raycast(Screen({20, 0})), low->sceneObject());
    low->sceneObject()->layer = 3;
    // Clears bit 3 and leaves the other layers on, so low, just moved to layer 3, stops being a
    // candidate.
    uiCamera_->eventReceiverMask = ~(1 << 3);
    EXPECT_EQ(UICamera::Raycast(Screen({20, 0})), nullptr);
}

TEST_F(UICameraTest, PartsOutsideAClippingPanelAreNotHit) {
    // A 200 x 100 clip region at the origin; the button half inside it.
    panel_->SetClipping(engine::UIClipping::SoftClip);
    // The region is given as centre and size, so it spans x -100 to 100, while the button spans 50
    // to 150.
    panel_->SetBaseClipRegion({0, 0, 200, 100});
    QuadWidget* b = Button("b", {100, 0}, 1, 100, 40);
    Step();
    EXPECT_EQ(UICamera::Raycast(Screen({70, 0})), b->sceneObject());
    EXPECT_EQ(UICamera::Raycast(Screen({130, 0})), nullptr) << "clipped away";
    // Scrolled so the clip region covers it, it is hit there.
    panel_->SetClipOffset({60, 0});
    // The offset of 60 moves the region to x -40 to 160, which takes in the point at 130 that was
    // clipped before.
    EXPECT_EQ(UICamera::Raycast(Screen({130, 0})), b->sceneObject());
}

TEST_F(UICameraTest, APressAndReleaseOnOneObjectClicksAndSelectsIt) {
    QuadWidget* a = Button("a", {0, 0}, 1);
    QuadWidget* b = Button("b", {300, 0}, 1);
    Step();

    Press({0, 0});
    // Selection happens on the press and does not wait for the click.
    EXPECT_EQ(EventsOf(a), (Events{"press", "select"}));
    EXPECT_TRUE(UICamera::IsPressed(a->sceneObject()));
    EXPECT_EQ(UICamera::touchCount(), 1);
    Release({0, 0});
    EXPECT_EQ(EventsOf(a), (Events{"press", "select", "release", "click"}));
    EXPECT_FALSE(UICamera::IsPressed(a->sceneObject()));
    EXPECT_EQ(UICamera::selectedObject(), a->sceneObject());
    EXPECT_EQ(UICamera::currentScheme(), engine::UIControlScheme::Touch);
    EXPECT_EQ(UICamera::currentTouch(), nullptr) << "only while an event is sent";
    EXPECT_EQ(UICamera::currentTouchID(), -100);

    // Released over another object: no click anywhere; the press moved the selection.
    EventsOf(a).clear();
    // The press lands on b, which takes the selection from a. Moving 300 units to a then starts a
    // drag of b, so a hears about b as the dragged object.
    Press({300, 0});
    MoveTo({0, 0});
    Release({0, 0});
    EXPECT_EQ(EventsOf(a), (Events{"deselect", "over:b", "drop:b"}));
    EXPECT_EQ(EventsOf(b), (Events{"press", "select", "dragstart", "drag", "release", "dragend"}))
        << "a drag past the threshold";
    EXPECT_EQ(UICamera::selectedObject(), b->sceneObject());

    // Pressing nothing clears the selection.
    EventsOf(b).clear();
    Tap({-400, 200});
    EXPECT_EQ(EventsOf(b), (Events{"deselect"}));
    EXPECT_EQ(UICamera::selectedObject(), nullptr);
}

TEST_F(UICameraTest, DraggingPastTheClickThresholdDropsOnTheObjectBelowAndDoesNotClick) {
    QuadWidget* item = Button("item", {0, 0}, 1);
    QuadWidget* slot = Button("slot", {0, 200}, 1);
    Step();
    Press({0, 0});
    MoveTo({0, 20});  // within the 40-pixel touch threshold: nothing yet
    EXPECT_EQ(EventsOf(item), (Events{"press", "select"}));
    // This single move crosses the threshold, so the start and the first drag are both logged.
    // Releasing at the same place adds no second drag.
    MoveTo({0, 200});
    Release({0, 200});
    EXPECT_EQ(EventsOf(item),
              (Events{"press", "select", "dragstart", "drag", "release", "dragend"}));
    EXPECT_EQ(EventsOf(slot), (Events{"over:item", "drop:item"}));

    // A small wobble under the click threshold still clicks.
    EventsOf(item).clear();
    Press({0, 0});
    MoveTo({10, 5});
    Release({10, 5});
    // There is no "select" this time, because the item is still selected from the first press.
    EXPECT_EQ(EventsOf(item), (Events{"press", "release", "click"}));
}

TEST_F(UICameraTest, TwoClicksInQuickSuccessionMakeADoubleClickOnTheVirtualClock) {
    QuadWidget* a = Button("a", {0, 0}, 1);
    Step();
    Tap({0, 0});
    Tap({0, 0});  // four frames of 1/30 s: well inside 0.25 s
    // The double event comes in addition to the second click, after it, and does not replace it.
    EXPECT_EQ(EventsOf(a), (Events{"press", "select", "release", "click", "press", "release",
                                   "click", "double"}));
    EventsOf(a).clear();
    Step(10);  // a third of a second later: a single click again
    Tap({0, 0});
    EXPECT_EQ(EventsOf(a), (Events{"press", "release", "click"}));
}

TEST_F(UICameraTest, FingersPressTheirOwnObjectsUnlessMultiTouchIsOff) {
    QuadWidget* left = Button("left", {-200, 0}, 1);
    QuadWidget* right = Button("right", {200, 0}, 1);
    Step();
    Touches({Finger(1, {-200, 0}, TouchPhase::Began), Finger(2, {200, 0}, TouchPhase::Began)});
    EXPECT_TRUE(UICamera::IsPressed(left->sceneObject()));
    EXPECT_TRUE(UICamera::IsPressed(right->sceneObject()));
    EXPECT_EQ(UICamera::touchCount(), 2);
    // Every finger still down must be listed in each frame. Finger 2 is passed as held so that it
    // stays pressed while finger 1 ends.
    Touches({Finger(1, {-200, 0}, TouchPhase::Ended), Finger(2, {200, 0}, TouchPhase::Held)});
    EXPECT_EQ(EventsOf(left).back(), "click");
    EXPECT_TRUE(UICamera::IsPressed(right->sceneObject()));
    // A finger that vanishes without an end phase is released, without a click.
    Touches({});
    EXPECT_EQ(EventsOf(right).back(), "release");
    EXPECT_EQ(UICamera::touchCount(), 0);

    uiCamera_->allowMultiTouch = false;
    // Ten frames, a third of a second, let the double-click time run out. Otherwise left's next
    // click could also log "double" and break the expected list.
    Step(10);
    EventsOf(left).clear();
    EventsOf(right).clear();
    Touches({Finger(1, {-200, 0}, TouchPhase::Began), Finger(2, {200, 0}, TouchPhase::Began)});
    // The second finger stays ignored after the first lifts.
    Touches({Finger(1, {-200, 0}, TouchPhase::Ended), Finger(2, {200, 0}, TouchPhase::Held)});
    Touches({Finger(2, {200, 0}, TouchPhase::Ended)});
    Touches({});
    EXPECT_EQ(EventsOf(left), (Events{"press", "select", "release", "click"}));
    // Finger 2 went down last in the first half, so right held the selection until finger 1
    // pressed left.
    EXPECT_EQ(EventsOf(right), (Events{"deselect"})) << "only the selection moved off it";
}

TEST_F(UICameraTest, TheMouseHoversPressesAndClicksWhenTouchIsSwitchedOff) {
    uiCamera_->useTouch = false;
    QuadWidget* a = Button("a", {0, 0}, 1);
    Step();
    engine::Input::SetMousePosition(Screen({0, 0}));
    // Input set from the test is picked up by the next frame, so each change of position or button
    // needs its own Step. Setting the button down and up without one between would leave no frame
    // in which it is down.
    Step();
    EXPECT_EQ(EventsOf(a), (Events{"hover"}));
    EXPECT_EQ(UICamera::hoveredObject(), a->sceneObject());
    EXPECT_EQ(UICamera::currentScheme(), engine::UIControlScheme::Mouse);
    engine::Input::SetMouseButton(0, true);
    Step();
    engine::Input::SetMouseButton(0, false);
    Step();
    EXPECT_EQ(EventsOf(a), (Events{"hover", "press", "select", "release", "click"}));
    // A touch is ignored while touch is off.
    Tap({0, 0});
    // The five mouse events are still the whole log, so the tap added none.
    EXPECT_EQ(EventsOf(a).size(), 5u);
    engine::Input::SetMousePosition(Screen({500, 300}));
    Step();
    EXPECT_EQ(EventsOf(a).back(), "unhover");
    EXPECT_EQ(UICamera::hoveredObject(), nullptr);
}

TEST_F(UICameraTest, KeysGoToTheSelectedObject) {
    QuadWidget* a = Button("a", {0, 0}, 1);
    Step();
    engine::Input::SetKey("return", true);
    Step();
    EXPECT_TRUE(EventsOf(a).empty()) << "nothing selected";
    // The key is let go before the object gets selected, so "return" cannot show up among its
    // events.
    engine::Input::SetKey("return", false);
    Tap({0, 0});
    EventsOf(a).clear();
    engine::Input::SetKey("escape", true);
    engine::Input::SetKey("left", true);
    Step();
    // Both keys go down in the same frame and arrive as two separate events, escape first.
    EXPECT_EQ(EventsOf(a), (Events{"key:escape", "key:left"}));
}

TEST_F(UICameraTest, ListenersHearTheClickAfterTheClickHook) {
    QuadWidget* a = Button("a", {0, 0}, 1);
    Step();
    std::vector<std::string> order;
    engine::UIHooks::clicked = [&](SceneObject* so) { order.push_back("hook:" + so->name()); };
    auto* l = engine::UIEventListener::Get(a->sceneObject());
    EXPECT_EQ(engine::UIEventListener::Get(a->sceneObject()), l) << "one per object";
    l->onClick = [&](SceneObject* so) { order.push_back("click:" + so->name()); };
    l->onPress = [&](SceneObject*, bool down) { order.push_back(down ? "down" : "up"); };
    Tap({0, 0});
    // The listener's press callbacks come first, and the global hook runs between the release and
    // the listener's own click.
    EXPECT_EQ(order, (Events{"down", "up", "hook:a", "click:a"}));
}

TEST_F(UICameraTest, AClickSoundPlaysThroughTheSoundHook) {
    QuadWidget* a = Button("a", {0, 0}, 1);
    auto* sound = a->sceneObject()->AddComponent<engine::UIPlaySound>();
    auto* clip = engine::NewObject<engine::AudioClip>();
    sound->audioClip = engine::Handle<engine::AudioClip>(clip);
    sound->volume = 0.5f;
    Step();
    std::vector<float> played;
    engine::UIHooks::playSound = [&](engine::AudioClip* c, float volume, float pitch) {
        EXPECT_EQ(c, clip);
        // Storing the product checks two values at once: 0.5 means the volume was passed on and
        // the pitch left at 1.
        played.push_back(volume * pitch);
    };
    Tap({0, 0});
    EXPECT_EQ(played, (std::vector<float>{0.5f}));
    sound->trigger = engine::UISoundTrigger::OnPress;
    Tap({0, 0});
    // Each tap contains both a press and a click. One more sound, not two, shows that the new
    // trigger replaces the click trigger.
    EXPECT_EQ(played.size(), 2u);
}

TEST_F(UICameraTest, TheLatePassRecordsTheFrameAndReportsAScreenResize) {
    std::vector<int> deltas;
    engine::UIHooks::screenResized = [&](int dw, int dh) {
        deltas.push_back(dw);
        deltas.push_back(dh);
    };
    Step();
    EXPECT_EQ(UICamera::lateFrameCount(), engine::Time::frameCount());
    engine::Screen::SetResolution(1000, 800, false);
    Step();
    // The hook gets new size minus old: 1000 - 1280 = -280 and 800 - 720 = 80. Only these two
    // values are present, so the first Step, with no change of size, reported nothing.
    EXPECT_EQ(deltas, (std::vector<int>{-280, 80}));
    Step();
    EXPECT_EQ(deltas.size(), 2u) << "once per change";
}

}  // namespace
}  // namespace qov::test
