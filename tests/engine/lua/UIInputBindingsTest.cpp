/*
 * Drives the UI bindings from Lua scripts against a small live scene, then checks the results from
 * C++. Scripts leave what they saw in Lua globals, which the fixture's readers fetch after the
 * frames have run. Globals also carry values from one script to the next, because a chunk's locals
 * end with it. Input comes from scripted touches, and nothing reacts to them until the runtime
 * steps. Script errors collect in `errors`, so tests of wrong use count them there.
 */
#include "engine/lua/UIInputBindings.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/app/Screen.h"
#include "engine/lua/EngineBindings.h"
#include "engine/object/SceneObject.h"
#include "engine/render/Camera.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/UIButton.h"
#include "engine/ui/UICamera.h"
#include "engine/ui/UICollider.h"
#include "engine/ui/UIInput.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UITexture.h"
#include "tests/engine/lua/LuaTestFixture.h"

namespace engine {
namespace {

using ::testing::HasSubstr;

// A UI root on a 1280 x 720 screen with a UI camera, and a 100 x 40 button tagged "Button"
// at the screen's centre.
class UIInputBindingsTest : public testing::LuaFixture {
protected:
    void SetUp() override {
        LuaFixture::SetUp();
        runtime = std::make_unique<Runtime>();
        Screen::SetResolution(1280, 720, false);
        // The state must be started before the engine bindings are registered on it. An error from
        // either one ends the setup here, before the scene is built.
        ASSERT_TRUE(state->Start());
        EngineBindings::Register(*state);
        ASSERT_TRUE(errors.empty()) << errors.front().message;

        SceneObject* root = SceneObject::Create("UIRoot");
        root->AddComponent<UIRoot>();
        SceneObject* cam = SceneObject::Create("Camera", root);
        cam->AddComponent<Camera>();
        cam->AddComponent<UICamera>();
        SceneObject* panel = SceneObject::Create("Panel", root);
        panel->AddComponent<UIPanel>();
        button = SceneObject::Create("btn", panel);
        button->tag = "Button";
        button->AddComponent<UITexture>()->SetDimensions(100, 40);
        button->AddComponent<UICollider>();
        button->AddComponent<UIButton>();
        runtime->Step(1.0f / 30);
    }
    void TearDown() override {
        // The scene goes while the Lua state is still open, since its objects may hold script
        // callbacks. Input and Screen are static, so without the resets the touches and the 1280 x
        // 720 size would carry over into the next test.
        runtime.reset();
        Input::ResetToDefaults();
        Screen::ResetToDefaults();
        LuaFixture::TearDown();
    }

    // Taps the screen's centre, (640, 360), which lies inside the button's span of 590 to 690 by
    // 340 to 380. Each phase gets its own frame, because SetTouches replaces the earlier list and
    // a Began overwritten before a step would never be seen. The last, empty frame leaves no
    // finger down for the next tap.
    void Tap() {
        Touch t;
        t.position = {640, 360};
        t.phase = TouchPhase::Began;
        Input::SetTouches({t});
        runtime->Step(1.0f / 30);
        t.phase = TouchPhase::Ended;
        Input::SetTouches({t});
        runtime->Step(1.0f / 30);
        Input::SetTouches({});
        runtime->Step(1.0f / 30);
    }

    std::unique_ptr<Runtime> runtime;
    SceneObject* button = nullptr;
};

TEST_F(UIInputBindingsTest, ScriptsHearClicksThroughEventListsAndListeners) {
    // `id` is a global because the second script needs it to remove this very callback.
    ASSERT_TRUE(Run(R"(
        local go = SceneObject.FindWithTag('Button')
        local b = go:GetComponent('UIButton')
        clicks = 0
        id = EventDelegate.Add(b, 'onClick', function()
            clicks = clicks + 1
            same = UIButton.current == b
        end)
        EventDelegate.Add(b, 'onClick', function() once = (once or 0) + 1 end, true)
        UIEventListener.Get(go).onClick = function(o) heard = o.name end
        UIEventListener.Get(go).onPress = function(o, down) if down then downs = (downs or 0) + 1 end end
    )")) << (errors.empty() ? "" : errors.front().message);
    Tap();
    Tap();
    // Two taps give two clicks, but the callback added with `true` runs once and is then dropped.
    // onPress also reports the release, so the script counts calls with `down` set: one for each
    // tap, 2 in all.
    EXPECT_EQ(Number("clicks"), 2);
    EXPECT_EQ(Number("once"), 1);
    EXPECT_EQ(Number("downs"), 2);
    EXPECT_TRUE(Bool("same"));
    EXPECT_EQ(String("heard"), "btn");

    // Runs between frames, so currentTouchID is read while no touch is being handled, which gives
    // -100. The selection and the touch scheme still stand from the last tap.
    ASSERT_TRUE(Run(R"(
        local go = SceneObject.FindWithTag('Button')
        EventDelegate.Remove(go:GetComponent('UIButton'), 'onClick', id)
        UIEventListener.Get(go).onClick = nil
        selected = UICamera.selectedObject == go
        outside = UICamera.currentTouchID
        hit = UICamera.Raycast(640, 360) == go
        miss = UICamera.Raycast(10, 10) == nil
        late = UICamera.lateFrameCount
        scheme = UICamera.currentScheme == UICamera.ControlScheme.Touch
    )"));
    Tap();
    // The third tap still steps the button, so a count that stays at 2 shows that the removal
    // worked.
    EXPECT_EQ(Number("clicks"), 2) << "removed";
    EXPECT_TRUE(Bool("selected"));
    EXPECT_EQ(Number("outside"), -100);
    EXPECT_TRUE(Bool("hit"));
    EXPECT_TRUE(Bool("miss"));
    EXPECT_GT(Number("late"), 0);
    EXPECT_TRUE(Bool("scheme"));
}

TEST_F(UIInputBindingsTest, AWrongListOrWidgetKindIsTheScriptsError) {
    // Run's result is ignored here, since the error reporter is what the test looks at.
    Run(R"(
        EventDelegate.Add(SceneObject.FindWithTag('Button'):GetComponent('UIButton'),
                          'onNothing', function() end)
    )");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_THAT(errors.back().message, HasSubstr("has no event list \"onNothing\""));
    // The toggle is added before the assignment fails, so it stays on the button and the third
    // script can fetch it. That script assigns a UITexture to the same property, which shows that
    // the kind of component was at fault and not the property.
    Run(R"(
        local go = SceneObject.FindWithTag('Button')
        local t = go:AddComponent('Engine.UIToggle')
        t.activeSprite = go:GetComponent('UIButton')
    )");
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_THAT(errors.back().message, HasSubstr("expected a widget"));
    ASSERT_TRUE(Run(R"(
        local go = SceneObject.FindWithTag('Button')
        local t = go:GetComponent('UIToggle')
        t.activeSprite = go:GetComponent('UITexture')
        ok = t.activeSprite ~= nil
    )"));
    EXPECT_TRUE(Bool("ok"));
}

TEST_F(UIInputBindingsTest, ScriptsDriveInputsTweensAndListsByTheirEnums) {
    // Placed beside the button, so that the script reaches it through go.parent:Find.
    SceneObject* field = SceneObject::Create("field", button->parent());
    field->AddComponent<UIInput>();
    ASSERT_TRUE(Run(R"(
        local go = SceneObject.FindWithTag('Button')
        local input = go.parent:Find('field'):GetComponent('UIInput')
        EventDelegate.Add(input, 'onChange', function() changed = UIInput.current.value end)
        input.validation = UIInput.Validation.Integer
        input.value = '12ab3'
        caret = input.cursorPosition
        alpha = TweenAlpha.Begin(go, 0.2, 0.25)
        EventDelegate.Add(alpha, 'onFinished', function() finished = UITweener.current == alpha end)
        vertical = UIScrollView.Movement.Vertical
        spring = UIScrollView.DragEffect.MomentumAndSpring
        pingpong = UITweener.Style.PingPong
    )")) << (errors.empty() ? "" : errors.front().message);
    // The Integer rule is set before the value, so '12ab3' loses its letters and becomes '123',
    // with the caret after the third character.
    EXPECT_EQ(String("changed"), "123");
    EXPECT_EQ(Number("caret"), 3);
    EXPECT_EQ(Number("vertical"), 1);
    EXPECT_EQ(Number("spring"), 2);
    EXPECT_EQ(Number("pingpong"), 2);
    // Seven frames of 1/30 s make about 0.233 s, just past the tween's 0.2 s. Six would land on
    // the limit itself and hang on rounding.
    for (int i = 0; i < 7; ++i) {
        runtime->Step(1.0f / 30);
    }
    EXPECT_TRUE(Bool("finished"));
    EXPECT_FLOAT_EQ(button->GetComponent<UITexture>()->alpha(), 0.25f);
}

}  // namespace
}  // namespace engine
