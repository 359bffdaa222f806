/*
 * Checks which input drives the UI when the Android build reports that it runs on a PC. Two UI
 * cameras and a button are set up first, then Bridge sets the native answer and creates the SDK
 * component, which reads it. With "1" the first camera changes from touch to mouse; with "0"
 * touches keep working. Tap and Click then show which kind of input still reaches the button.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/app/FrameworkHooks.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Input.h"
#include "engine/native/NativeBridge.h"
#include "engine/render/Camera.h"
#include "engine/ui/UICamera.h"
#include "platform/QOVSDK.h"
#include "tests/engine/ui/UIInputScene.h"

namespace qov::test {
namespace {

// The Android build on a PC: the bridge's creation hands the UI to the mouse.
class MouseInputOnPCTest : public UIInputScene {
protected:
    void SetUp() override {
        UIInputScene::SetUp();
        InstallFrameworkHooks();
        // A second UI camera behind the first.
        engine::SceneObject* so = engine::SceneObject::Create("Camera2", rootObject_);
        // The lower depth puts this camera behind, so the first one stays the event handler.
        so->AddComponent<engine::Camera>()->depth = -1.0f;
        second_ = so->AddComponent<engine::UICamera>();
        button_ = Button("b", {0, 0}, 1);
        Step();
    }
    void TearDown() override {
        // The answer is cached in static state and would otherwise carry over into the next test.
        QOVUtils::ResetCaches();
        UIInputScene::TearDown();
    }
    // The order matters: the answer is set, the cached one dropped, and then the component is
    // created, since its creation triggers the switch. SetUp leaves the component out for this
    // reason.
    void Bridge(const char* onPC) {
        engine::NativeBridge::Default().SetAnswer("getSdkResult", "isGooglePlayGamesOnPC",
                                                  std::string(onPC));
        QOVUtils::ResetCaches();
        engine::SceneObject::Create("QOVSDK")->AddComponent<QOVSDK>();
        Step();
    }
    // Press and release need a frame each; both in one frame would leave the UI no pressed state
    // to see.
    void Click() {
        engine::Input::SetMousePosition(Screen({0, 0}));
        engine::Input::SetMouseButton(0, true);
        Step();
        engine::Input::SetMouseButton(0, false);
        Step();
    }

    engine::UICamera* second_ = nullptr;
    QuadWidget* button_ = nullptr;
};

TEST_F(MouseInputOnPCTest, OnAPCTheFirstUICameraTakesTheMouseAndNoTouches) {
    // The switch applies to the current event handler, so the test first makes sure which camera
    // that is.
    ASSERT_EQ(engine::UICamera::eventHandler(), uiCamera_);
    Bridge("1");
    EXPECT_EQ(engine::UICamera::currentScheme(), engine::UIControlScheme::Mouse);
    EXPECT_FALSE(uiCamera_->useTouch);
    EXPECT_TRUE(uiCamera_->useMouse);
    EXPECT_TRUE(second_->useTouch) << "only the first camera";

    Tap({0, 0});
    EXPECT_TRUE(EventsOf(button_).empty()) << "touches are not UI input any more";
    Click();
    // The search takes begin and end from separate calls, which works as long as EventsOf returns
    // a reference to one stored list.
    EXPECT_NE(std::find(EventsOf(button_).begin(), EventsOf(button_).end(), "click"),
              EventsOf(button_).end());
}

TEST_F(MouseInputOnPCTest, OnAPhoneTouchesStay) {
    Bridge("0");
    EXPECT_TRUE(uiCamera_->useTouch);
    Tap({0, 0});
    EXPECT_FALSE(EventsOf(button_).empty());
}

}  // namespace
}  // namespace qov::test
