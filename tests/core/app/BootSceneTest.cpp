/*
 * Builds the boot scene with the real services and checks what exists before the first frame, what
 * that frame starts, and what happens when a service is missing. BootScene::Build makes the
 * objects; the app itself starts in the next Step, so the tests look at the scene on either side
 * of that call. Services and flags are static and outlive a scene, so the fixture resets them
 * before a test and the flags again after it. Log lines serve as evidence that the start and
 * restart steps ran.
 */
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app/BootScene.h"
#include "core/app/FPSCounter.h"
#include "core/app/QOVApp.h"
#include "core/app/QOVCore.h"
#include "core/base/QOVLog.h"
#include "core/diag/QOVReporter.h"
#include "core/waits/QOVScheduler.h"
#include "engine/app/Application.h"
#include "engine/app/Screen.h"
#include "engine/render/Camera.h"
#include "engine/ui/UILabel.h"
#include "platform/QOVNotification.h"
#include "platform/QOVSDK.h"
#include "resources/ResModule.h"
#include "script/LuaManager.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

class BootSceneTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        QOVApp::ResetServices();
        QOVApp::ResetFlags();
        // A desktop platform makes the start take the window-sizing path, whose log line the
        // first-frame test looks for.
        engine::Application::SetPlatform(engine::Platform::WindowsPlayer);
        engine::Screen::SetResolution(1920, 1080, false);
    }

    void TearDown() override {
        // The log file belongs to static state, so it is switched off and closed here rather than
        // left open for the next test.
        QOVLog::IsLogFile(false);
        QOVLog::CloseLogFile();
        QOVApp::ResetFlags();
        RuntimeFixture::TearDown();
    }
};

TEST_F(BootSceneTest, BuildsTheBootObjectsAndPublishesTheServices) {
    engine::Handle<QOVApp> app = BootScene::Build();
    ASSERT_TRUE(app);
    engine::SceneObject* appObject = app->sceneObject();
    EXPECT_EQ(appObject->name(), "QOVApp");
    EXPECT_TRUE(appObject->survivesSceneLoad());
    // These four services are components of the app's own object, so they survive a scene load
    // with it. The SDK bridge sits on an object of its own, named below.
    EXPECT_EQ(QOVCore::Instance()->sceneObject(), appObject);
    EXPECT_EQ(QOVScheduler::Instance()->sceneObject(), appObject);
    EXPECT_EQ(LuaManager::Instance()->sceneObject(), appObject);
    EXPECT_EQ(ResModule::Instance()->sceneObject(), appObject);
    ASSERT_NE(QOVSDK::Instance(), nullptr);
    EXPECT_EQ(QOVSDK::Instance()->sceneObject()->name(), "QOVSDK");
    EXPECT_NE(QOVNotification::Instance(), nullptr);

    engine::SceneObject* uiRoot = engine::SceneObject::FindWithTag("BootUIRoot");
    ASSERT_NE(uiRoot, nullptr);
    engine::Camera* camera = uiRoot->GetComponentInChildren<engine::Camera>();
    ASSERT_NE(camera, nullptr);
    // The boot camera stays off until the app starts; the next test sees it on after one frame.
    EXPECT_FALSE(camera->enabled);

    FPSCounter* counter = app->FPSCounter.Get();
    ASSERT_NE(counter, nullptr);
    // Hidden but already wired to its label, so showing the counter later needs no more set-up
    // than activating its object.
    EXPECT_FALSE(counter->sceneObject()->activeSelf());
    EXPECT_EQ(counter->FPSLabel.Get(), counter->sceneObject()->GetComponent<engine::UILabel>());
}

TEST_F(BootSceneTest, FirstFrameStartsTheAppWithTheRealServices) {
    engine::Handle<QOVApp> app = BootScene::Build();
    Step();
    engine::SceneObject* uiRoot = engine::SceneObject::FindWithTag("BootUIRoot");
    EXPECT_TRUE(uiRoot->GetComponentInChildren<engine::Camera>()->enabled);
    EXPECT_TRUE(QOVApp::IsNewPackage);
    EXPECT_FALSE(QOVApp::ShowFps);
    EXPECT_THAT(Logs(), ::testing::Contains("===resolution horizontal===1920,1080"));
    // One pass through reset and run logs two such lines, so the restart below brings the total to
    // four.
    EXPECT_EQ(LogsStartingWith("=============================== LUA STATUS").size(), 2u);

    // A soft restart goes through the same services again without failing.
    QOVApp::NeedRestart = true;
    Step();
    EXPECT_FALSE(QOVApp::NeedRestart);
    EXPECT_EQ(LogsStartingWith("=============================== LUA STATUS").size(), 4u);
}

TEST_F(BootSceneTest, MissingServiceIsSkippedWithOneErrorLine) {
    engine::Handle<QOVApp> app = BootScene::Build();
    // Destroyed at once, after Build but before the first frame, so the app starts with the
    // service already gone.
    engine::Object::DestroyImmediate(QOVCore::Instance());
    // Drops what Build logged, so the counts below come from the start alone.
    ClearLogs();
    Step();
    // Reset and run each log it once; the report of each error quotes the text again.
    size_t logged = 0;
    for (const std::string& line : LogsContaining("[QOVApp]: [ERROR]no QOVCore instance")) {
        // The comparison adds 1 for a plain error line and 0 for a report that quotes it, so two
        // errors with their reports still count as 2.
        logged += line.find(QOVReporter::kFrameworkErrorPrefix) == std::string::npos;
    }
    EXPECT_EQ(logged, 2u);
    // The same two lines as in a complete start: the missing service does not stop the steps after
    // it.
    EXPECT_EQ(LogsStartingWith("=============================== LUA STATUS").size(), 2u);
}

}  // namespace
}  // namespace qov::test
