/*
 * Drives the app component through start, restart, pause, quit, the display gesture and window
 * sizing, with a recorder in place of its services. Boot builds the scene and runs one frame;
 * TakeCalls then hands over the recorded calls, so a test can compare the exact order of one phase
 * at a time. Platform, resolution and stored preferences have to be set before Boot, because the
 * start reads them. The window-sizing tests skip Boot: they add a bare app component and call its
 * methods directly.
 */
#include <ostream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "core/app/BootScene.h"
#include "core/app/FPSCounter.h"
#include "core/app/QOVApp.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/app/Prefs.h"
#include "engine/app/Screen.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "tests/core/app/ServiceRecorder.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// Chains the lists in the given order, so an expected sequence can mix literal calls with the
// recorder's shared reset and run orders.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) {
        all.insert(all.end(), p.begin(), p.end());
    }
    return all;
}

class QOVAppTest : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        QOVApp::ResetFlags();
        QOVUtils::ResetCaches();
        // Must come before Boot, because the first frame already calls the services.
        QOVApp::Services() = recorder_.Make();
    }

    void TearDown() override {
        // Puts the real services back while recorder_ still exists, since the replaced ones write
        // into it.
        QOVApp::ResetServices();
        QOVApp::ResetFlags();
        QOVUtils::ResetCaches();
        RuntimeFixture::TearDown();
    }

    void Desktop(int w = 1920, int h = 1080) {
        engine::Application::SetPlatform(engine::Platform::WindowsPlayer);
        engine::Screen::SetResolution(w, h, false);
    }

    // Portrait by default, so a phone test starts outside the landscape rules.
    void Phone(int w = 1080, int h = 1920) {
        engine::Application::SetPlatform(engine::Platform::Android);
        engine::Screen::SetResolution(w, h, false);
    }

    // Builds the first scene and runs the frame in which it starts.
    QOVApp* Boot() {
        app_ = BootScene::Build();
        Step();
        return app_.Get();
    }

    std::vector<std::string> TakeCalls() {
        // A moved-from vector has no guaranteed content, so it is cleared explicitly; the next
        // take then holds just the calls made after this one.
        std::vector<std::string> c = std::move(recorder_.calls);
        recorder_.calls.clear();
        return c;
    }

    ServiceRecorder recorder_;
    // A handle rather than a pointer, so it does not dangle when the scene is torn down before the
    // fixture.
    engine::Handle<QOVApp> app_;
};

// Covers the whole first frame in order: settings and log file, reset, run, splash, loading
// screen, Lua. The flush comes last because it belongs to the per-frame update, which follows the
// start.
TEST_F(QOVAppTest, FreshDesktopStartRunsResetRunSplashThenLua) {
    Desktop();
    // Set so that the windowed mode found afterwards must come from the start itself; no
    // full-screen preference is stored here.
    engine::Screen::SetFullScreen(true);
    Boot();

    std::vector<std::string> expected = Join({
        {"funnel -14", "InitResSetting", "SetLogFile on"},
        ServiceRecorder::ResetOrder(),
        ServiceRecorder::RunOrder(),
        {"funnel -4", "funnel 1", "UIManager.ShowSplash", "funnel 4", "UIManager.ShowLoading",
         "funnel 5", "LuaManager.StartInit", "FlushPendingErrors"},
    });
    EXPECT_THAT(TakeCalls(), ElementsAreArray(expected));
    EXPECT_TRUE(QOVApp::IsNewPackage);
    EXPECT_FALSE(engine::Screen::fullScreen());
    // The first start on a desktop stores this height, and IsPcHorizontal reads a stored height as
    // landscape.
    EXPECT_EQ(engine::Prefs::GetInt("__PC_SOLUTION_HEIGHT__", 0), 1080);
    EXPECT_EQ(engine::Screen::width(), 1920);
    EXPECT_EQ(engine::Screen::height(), 1080);
}

TEST_F(QOVAppTest, StoredVersionIsNotANewPackageAndPhoneStaysPortrait) {
    Phone();
    // A stored version is what tells an update or a later start from a fresh install, so it has to
    // be there before the start.
    engine::Prefs::SetString("__version__", "1.0.0");
    Boot();

    std::vector<std::string> calls = TakeCalls();
    EXPECT_FALSE(QOVApp::IsNewPackage);
    // The run step reports -3 on the portrait path and -4 on the landscape one.
    EXPECT_THAT(calls, ::testing::Contains("funnel -3"));
    EXPECT_THAT(calls, ::testing::Not(::testing::Contains("funnel -4")));
    // Nothing is stored or applied on a phone.
    EXPECT_FALSE(engine::Prefs::HasKey("__PC_SOLUTION_HEIGHT__"));
    EXPECT_EQ(engine::Screen::width(), 1080);
    EXPECT_EQ(engine::Screen::height(), 1920);
}

TEST_F(QOVAppTest, SplashAndKoreanNoticeGateTheLuaStart) {
    Phone();
    recorder_.isKo = true;
    // The recorder keeps the callback instead of calling it, so the start stops at the splash
    // until the test calls it.
    recorder_.holdSplash = true;
    recorder_.holdKoInform = true;
    Boot();
    std::vector<std::string> calls = TakeCalls();
    ASSERT_FALSE(calls.empty());
    // The frame still finishes with its flush while the splash is open; neither the loading screen
    // nor Lua has been asked for.
    EXPECT_EQ(calls[calls.size() - 2], "UIManager.ShowSplash");
    EXPECT_EQ(calls.back(), "FlushPendingErrors");

    // The callback continues the start directly, without another frame. With the Korean flag set
    // the notice comes next, and funnel 4 waits until that is closed.
    recorder_.splash();
    EXPECT_THAT(TakeCalls(), ElementsAre("UIManager.ShowKoInform"));

    recorder_.koInform();
    EXPECT_THAT(TakeCalls(), ElementsAre("funnel 4", "UIManager.ShowLoading", "funnel 5",
                                         "LuaManager.StartInit"));
}

// In a restart the flush comes first: the per-frame update flushes and then sees the flag. The
// reset and run steps are those of a first start, but CloseAll replaces the splash and the funnel
// numbers differ.
TEST_F(QOVAppTest, SoftRestartResetsRunsAndStartsLuaWithoutSplash) {
    Desktop();
    Boot();
    ASSERT_TRUE(QOVApp::IsNewPackage);
    // Discards the calls of the first start so that the comparison covers the restart alone.
    TakeCalls();

    QOVApp::NeedRestart = true;
    Step();
    std::vector<std::string> expected = Join({
        {"FlushPendingErrors", "funnel 400"},
        ServiceRecorder::ResetOrder(),
        ServiceRecorder::RunOrder(),
        {"funnel -4", "funnel 401", "UIManager.CloseAll", "funnel 404", "UIManager.ShowLoading",
         "funnel 5", "LuaManager.StartInit"},
    });
    EXPECT_THAT(TakeCalls(), ElementsAreArray(expected));
    EXPECT_FALSE(QOVApp::NeedRestart);
    // Still no stored version, yet a restart does not count as a new package.
    EXPECT_FALSE(QOVApp::IsNewPackage);

    // One more frame shows that the flag was consumed: the restart does not run twice.
    Step();
    EXPECT_THAT(TakeCalls(), ElementsAre("FlushPendingErrors"));
}

TEST_F(QOVAppTest, SoftRestartDoesNotStoreTheLandscapePreferenceAgain) {
    Desktop();
    Boot();
    // Removes what the first start stored, so a key found later could come only from the restart.
    engine::Prefs::DeleteKey("__PC_SOLUTION_HEIGHT__");
    QOVApp::NeedRestart = true;
    Step();
    EXPECT_FALSE(engine::Prefs::HasKey("__PC_SOLUTION_HEIGHT__"));
    // Without the stored height the desktop counts as portrait, so the restart reports -3, where
    // the restart with the height kept reports -4.
    EXPECT_THAT(TakeCalls(), ::testing::Contains("funnel -3"));
}

TEST_F(QOVAppTest, RestartFrameReturnsEarlyAndTheSizeFollowsNextFrame) {
    Desktop();
    Boot();
    // The first start logged a resolution line of its own, which must not be counted below.
    ClearLogs();
    QOVApp::NeedRestart = true;
    QOVApp::ScreenSizeError = true;
    Step();
    // The run step of the restart applies the size once; the flag waits for the next frame.
    EXPECT_EQ(LogsStartingWith("===resolution horizontal===").size(), 1u);
    EXPECT_TRUE(QOVApp::ScreenSizeError);
    // This frame has no restart to return early from, so it applies the size again and clears the
    // flag: two lines in all.
    Step();
    EXPECT_EQ(LogsStartingWith("===resolution horizontal===").size(), 2u);
    EXPECT_FALSE(QOVApp::ScreenSizeError);
}

// With both flags set, ScreenSizeError goes first and NeedRefreshSolution waits a frame. The lines
// count 1, then 2, and a third frame with no flag set adds none.
TEST_F(QOVAppTest, OneWindowSizeFlagIsConsumedPerFrame) {
    Desktop();
    Boot();
    ClearLogs();
    QOVApp::ScreenSizeError = true;
    QOVApp::NeedRefreshSolution = true;
    Step();
    EXPECT_FALSE(QOVApp::ScreenSizeError);
    EXPECT_TRUE(QOVApp::NeedRefreshSolution);
    EXPECT_EQ(LogsStartingWith("===resolution horizontal===").size(), 1u);
    Step();
    EXPECT_FALSE(QOVApp::NeedRefreshSolution);
    EXPECT_EQ(LogsStartingWith("===resolution horizontal===").size(), 2u);
    Step();
    EXPECT_EQ(LogsStartingWith("===resolution horizontal===").size(), 2u);
}

TEST_F(QOVAppTest, WindowSizeFlagsStaySetOnAPhone) {
    Phone();
    Boot();
    QOVApp::ScreenSizeError = true;
    QOVApp::NeedRefreshSolution = true;
    // Off the desktop the flags are neither acted on nor cleared, however many frames pass.
    Step(3);
    EXPECT_TRUE(QOVApp::ScreenSizeError);
    EXPECT_TRUE(QOVApp::NeedRefreshSolution);
}

// Pending errors are flushed on resume, pause and quit alike, while preferences are saved on pause
// and quit, after the flush.
TEST_F(QOVAppTest, PauseFlushesAndSavesOnlyWhenPausedQuitSaves) {
    Phone();
    Boot();
    TakeCalls();
    runtime().Pause(false);
    EXPECT_THAT(TakeCalls(), ElementsAre("FlushPendingErrors"));
    runtime().Pause(true);
    EXPECT_THAT(TakeCalls(), ElementsAre("FlushPendingErrors", "SavePrefs"));
    runtime().Quit();
    EXPECT_THAT(TakeCalls(), ElementsAre("FlushPendingErrors", "SavePrefs"));
}

TEST_F(QOVAppTest, RealServicesSavePreferencesOnQuit) {
    // Takes the recorder out again before Boot, so that quitting reaches the real save.
    QOVApp::ResetServices();
    Phone();
    Boot();
    // Read after the start, so saves made by it do not count.
    int before = engine::Prefs::SaveCount();
    // A save writes only what changed since the last one.
    engine::Prefs::SetInt("QOVAppTest.changed", before + 1);
    runtime().Quit();
    EXPECT_EQ(engine::Prefs::SaveCount(), before + 1);
}

// Five-finger gesture: each row is a list of frames; each frame is the phase of the fifth
// touch, or none for a frame with fewer fingers.
struct GestureCase {
    const char* name;
    std::vector<int> frames;  // -1: four fingers; else a TouchPhase value for the fifth
    int toggles;
};

void PrintTo(const GestureCase& c, std::ostream* os) {
    *os << c.name;
}

class FiveFingerTest : public QOVAppTest, public ::testing::WithParamInterface<GestureCase> {};

// Plays the row one frame at a time and compares the flag and the counter's object at the end.
// Both must agree, since the flag alone would not show the display.
TEST_P(FiveFingerTest, TogglesTheDisplayOnTheFifthFingerLifted) {
    Phone();
    QOVApp* app = Boot();
    ASSERT_NE(app, nullptr);
    engine::SceneObject* fps = app->FPSCounter.Get()->sceneObject();
    ASSERT_FALSE(fps->activeSelf());

    int expectedToggles = GetParam().toggles;
    for (int phase : GetParam().frames) {
        // The first four fingers are held in place throughout; the fifth, at index 4, carries the
        // phase. A row value of -1 makes four touches, so index 4 does not exist then and the
        // check below must guard it.
        std::vector<engine::Touch> touches(phase < 0 ? 4 : 5);
        for (size_t i = 0; i < touches.size(); ++i) {
            touches[i].fingerId = static_cast<int>(i);
            touches[i].position = {100.0f + 10.0f * static_cast<float>(i), 200.0f};
            touches[i].phase = engine::TouchPhase::Held;
        }
        if (phase >= 0) {
            touches[4].phase = static_cast<engine::TouchPhase>(phase);
        }
        engine::Input::SetTouches(touches);
        Step();
    }
    // Touches are global input state, so they are removed before the test ends.
    engine::Input::SetTouches({});
    // The end state shows the parity of the toggles: 1 leaves the display on, 0 and 2 leave it
    // off.
    bool shown = expectedToggles % 2 == 1;
    EXPECT_EQ(QOVApp::ShowFps, shown);
    EXPECT_EQ(fps->activeSelf(), shown);
}

// Plain integers, so a row can mix phases with the -1 that stands for four fingers.
constexpr int kBegan = static_cast<int>(engine::TouchPhase::Began);
constexpr int kMoved = static_cast<int>(engine::TouchPhase::Moved);
constexpr int kEnded = static_cast<int>(engine::TouchPhase::Ended);
constexpr int kCanceled = static_cast<int>(engine::TouchPhase::Canceled);

// A lift counts when a began phase came before it, and uses that up: began, ended, ended toggles
// once. A canceled touch does not toggle, and a frame with four fingers in between does not forget
// the began phase.
INSTANTIATE_TEST_SUITE_P(
    Cases, FiveFingerTest,
    ::testing::Values(GestureCase{"DownThenUp", {kBegan, kMoved, kEnded}, 1},
                      GestureCase{"SecondEndWithoutBegin", {kBegan, kEnded, kEnded}, 1},
                      GestureCase{"EndWithoutBegin", {kEnded}, 0},
                      GestureCase{"CanceledDoesNothing", {kBegan, kCanceled}, 0},
                      GestureCase{"TwiceTogglesBack", {kBegan, kEnded, kBegan, kEnded}, 2},
                      GestureCase{"FourFingersIgnored", {-1, -1}, 0},
                      GestureCase{"FourFingersBetween", {kBegan, -1, kEnded}, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(QOVAppTest, GestureOriginIsTheFifthTouchPosition) {
    Phone();
    QOVApp* app = Boot();
    std::vector<engine::Touch> touches(5);
    // The x position equals the index, so an origin of 4 can come from the fifth touch alone.
    for (size_t i = 0; i < 5; ++i) {
        touches[i].position = {static_cast<float>(i), 7.0f};
        touches[i].phase = engine::TouchPhase::Held;
    }
    touches[4].phase = engine::TouchPhase::Began;
    engine::Input::SetTouches(touches);
    Step();
    EXPECT_FLOAT_EQ(app->touchOriginX(), 4.0f);
    EXPECT_FLOAT_EQ(app->touchOriginY(), 7.0f);
    engine::Input::SetTouches({});
}

struct HorizontalCase {
    const char* name;
    engine::Platform platform;
    int width;
    int height;
    bool storedHeight;
    // The expected answer. Width over height decides on a phone: 1920 / 1080 = 1.78 is not enough,
    // 2400 / 1080 = 2.22 is. A stored height decides on a desktop and is ignored on a phone; a
    // height of 0 gives false.
    bool horizontal;
};

void PrintTo(const HorizontalCase& c, std::ostream* os) {
    *os << c.name;
}

class IsPcHorizontalTest : public QOVAppTest,
                           public ::testing::WithParamInterface<HorizontalCase> {};

// The query is static and reads platform, screen and preferences directly, so no scene is built.
TEST_P(IsPcHorizontalTest, QuotientOrStoredDesktopHeight) {
    const HorizontalCase& c = GetParam();
    engine::Application::SetPlatform(c.platform);
    engine::Screen::SetResolution(c.width, c.height, false);
    if (c.storedHeight) {
        engine::Prefs::SetInt("__PC_SOLUTION_HEIGHT__", 1080);
    }
    EXPECT_EQ(QOVApp::IsPcHorizontal(), c.horizontal);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsPcHorizontalTest,
    ::testing::Values(
        HorizontalCase{"Phone1920x1080", engine::Platform::Android, 1920, 1080, false, false},
        HorizontalCase{"Phone2400x1080", engine::Platform::Android, 2400, 1080, false, true},
        HorizontalCase{"PhoneStoredHeight", engine::Platform::Android, 1080, 1920, true, false},
        HorizontalCase{"DesktopStoredHeight", engine::Platform::WindowsPlayer, 1080, 1920, true,
                       true},
        HorizontalCase{"DesktopNoStoredHeight", engine::Platform::MacPlayer, 1920, 1080, false,
                       false},
        HorizontalCase{"ZeroHeight", engine::Platform::Android, 1920, 0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

// The second answer, "0", is never seen, because the first was cached; the single recorded call
// proves it.
TEST_F(QOVAppTest, AndroidOnPcCountsAsDesktopAndIsAskedOnce) {
    engine::Application::SetPlatform(engine::Platform::Android);
    engine::NativeBridge& bridge = engine::NativeBridge::Default();
    bridge.SetAnswer("getSdkResult", "isGooglePlayGamesOnPC", "1");
    bridge.SetRecording(true);
    EXPECT_TRUE(QOVApp::IsDesktopOrAndroidOnPC());
    bridge.SetAnswer("getSdkResult", "isGooglePlayGamesOnPC", "0");
    EXPECT_TRUE(QOVApp::IsDesktopOrAndroidOnPC());
    EXPECT_EQ(bridge.RecordedCalls().size(), 1u);

    engine::Application::SetPlatform(engine::Platform::IOSPlayer);
    // The cached "1" counts for Android alone: iOS stays a phone although the cache still holds
    // it, and Linux is a desktop without asking.
    EXPECT_FALSE(QOVApp::IsDesktopOrAndroidOnPC());
    engine::Application::SetPlatform(engine::Platform::LinuxPlayer);
    EXPECT_TRUE(QOVApp::IsDesktopOrAndroidOnPC());
}

// A row holds the stored window size, the service's maximum, and the size, mode and log lines
// expected from them. A maximum of 0 means no limit.
struct LandscapeCase {
    const char* name;
    int storedW, storedH, full;  // -1: not stored
    int maxW, maxH;
    int appliedW, appliedH;
    bool fullScreen;
    std::vector<std::string> logs;
};

void PrintTo(const LandscapeCase& c, std::ostream* os) {
    *os << c.name;
}

class LandscapeWindowTest : public QOVAppTest,
                            public ::testing::WithParamInterface<LandscapeCase> {};

// The size after capping is applied to the screen and also written back to the preferences, so the
// next start reads a size that already fits.
TEST_P(LandscapeWindowTest, CapsToTheMaximumStoresAndApplies) {
    const LandscapeCase& c = GetParam();
    // 800 x 600 matches none of the expected sizes, so a row cannot pass when nothing is applied.
    Desktop(800, 600);
    if (c.storedW >= 0) {
        engine::Prefs::SetInt("__PC_SOLUTION__", c.storedW);
    }
    if (c.storedH >= 0) {
        engine::Prefs::SetInt("__PC_SOLUTION_HEIGHT__", c.storedH);
    }
    engine::Prefs::SetInt("__PC_SOLUTION_FULL__", c.full);
    recorder_.maxWidth = c.maxW;
    recorder_.maxHeight = c.maxH;
    engine::SceneObject* object = engine::SceneObject::Create("app");
    QOVApp* app = object->AddComponent<QOVApp>();
    // Creating the component may log, and the comparison below is with the complete log.
    ClearLogs();
    app->SetResolutionHorizontal();

    EXPECT_EQ(engine::Screen::width(), c.appliedW);
    EXPECT_EQ(engine::Screen::height(), c.appliedH);
    EXPECT_EQ(engine::Screen::fullScreen(), c.fullScreen);
    EXPECT_EQ(engine::Prefs::GetInt("__PC_SOLUTION__", -1), c.appliedW);
    EXPECT_EQ(engine::Prefs::GetInt("__PC_SOLUTION_HEIGHT__", -1), c.appliedH);
    EXPECT_THAT(Logs(), ElementsAreArray(c.logs));
}

// Width is capped first, then height, each time keeping the proportions. In CappedByBoth 3000 x
// 2000 becomes 2400 wide and 2000 * 2400 / 3000 = 1600 high; that exceeds 1200, so the width
// becomes 2400 * 1200 / 1600 = 1800. Full screen skips both caps, and missing preferences give
// 1920 x 1080.
INSTANTIATE_TEST_SUITE_P(
    Cases, LandscapeWindowTest,
    ::testing::Values(
        LandscapeCase{"UhdCappedByWidth",
                      3840,
                      2160,
                      0,
                      1920,
                      1080,
                      1920,
                      1080,
                      false,
                      {"===width over limit===1920,1080", "===resolution horizontal===1920,1080"}},
        LandscapeCase{"UhdFullScreenNotCapped",
                      3840,
                      2160,
                      1,
                      1920,
                      1080,
                      3840,
                      2160,
                      true,
                      {"===resolution horizontal===3840,2160"}},
        LandscapeCase{"DefaultsNoMaximum",
                      -1,
                      -1,
                      0,
                      0,
                      0,
                      1920,
                      1080,
                      false,
                      {"===resolution horizontal===1920,1080"}},
        LandscapeCase{"CappedByHeight",
                      1920,
                      1200,
                      0,
                      2560,
                      1080,
                      1728,
                      1080,
                      false,
                      {"===height over limit===1728,1080", "===resolution horizontal===1728,1080"}},
        LandscapeCase{"CappedByBoth",
                      3000,
                      2000,
                      0,
                      2400,
                      1200,
                      1800,
                      1200,
                      false,
                      {"===width over limit===2400,1600", "===height over limit===1800,1200",
                       "===resolution horizontal===1800,1200"}},
        LandscapeCase{"WithinTheMaximum",
                      1600,
                      900,
                      0,
                      1920,
                      1080,
                      1600,
                      900,
                      false,
                      {"===resolution horizontal===1600,900"}}),
    [](const auto& info) { return std::string(info.param.name); });

// With no stored base the scale is 1, so the height is the maximum, 1080. The width is 9/16 of it,
// 607.5, cut to 607. Unlike the landscape method this one stores nothing.
TEST_F(QOVAppTest, PortraitDesktopScalesTheMaximumHeight) {
    Desktop(800, 600);
    recorder_.maxHeight = 1080;
    engine::SceneObject* object = engine::SceneObject::Create("app");
    QOVApp* app = object->AddComponent<QOVApp>();
    ClearLogs();
    app->SetResolution();
    EXPECT_EQ(engine::Screen::width(), 607);
    EXPECT_EQ(engine::Screen::height(), 1080);
    EXPECT_FALSE(engine::Screen::fullScreen());
    EXPECT_THAT(Logs(), ElementsAre("===Screenmanager Screen:607x1080  1x1080==="));
    EXPECT_FALSE(engine::Prefs::HasKey("__PC_SOLUTION__"));
}

// The stored base gives a scale of 1620 / 1080 = 1.5, so the height is 1000 * 1.5 = 1500 and the
// width 1500 * 9 / 16 = 843.75, cut to 843. The result may exceed the maximum height.
TEST_F(QOVAppTest, PortraitDesktopWithStoredBaseAndFullScreen) {
    Desktop(800, 600);
    engine::Prefs::SetInt("__PC_SOLUTION__", 1620);
    engine::Prefs::SetInt("__PC_SOLUTION_FULL__", 1);
    recorder_.maxHeight = 1000;
    engine::SceneObject* object = engine::SceneObject::Create("app");
    QOVApp* app = object->AddComponent<QOVApp>();
    ClearLogs();
    app->SetResolution();
    EXPECT_EQ(engine::Screen::height(), 1500);
    EXPECT_EQ(engine::Screen::width(), 843);
    EXPECT_TRUE(engine::Screen::fullScreen());
    EXPECT_THAT(Logs(), ElementsAre("===Screenmanager Screen:843x1500  1.5x1620==="));
}

// The scaled height would be about 2000000000 / 1080 * 100000, some 185 billion and far beyond a
// 32-bit int. A wrapped value could turn negative, which the check on the width rules out.
TEST_F(QOVAppTest, PortraitHugeStoredBaseDoesNotOverflow) {
    Desktop(800, 600);
    engine::Prefs::SetInt("__PC_SOLUTION__", 2000000000);
    recorder_.maxHeight = 100000;
    engine::SceneObject* object = engine::SceneObject::Create("app");
    QOVApp* app = object->AddComponent<QOVApp>();
    app->SetResolution();
    EXPECT_GE(engine::Screen::width(), 0);
}

// Both methods must return before they log, resize or store anything, even though maximum sizes
// are set.
TEST_F(QOVAppTest, WindowSizingStopsOffTheDesktop) {
    Phone();
    recorder_.maxHeight = 1080;
    recorder_.maxWidth = 1920;
    engine::SceneObject* object = engine::SceneObject::Create("app");
    QOVApp* app = object->AddComponent<QOVApp>();
    ClearLogs();
    app->SetResolutionHorizontal();
    app->SetResolution();
    EXPECT_THAT(Logs(), IsEmpty());
    EXPECT_EQ(engine::Screen::width(), 1080);
    EXPECT_FALSE(engine::Prefs::HasKey("__PC_SOLUTION__"));
}

TEST(QOVAppStatics, BatchTextHasSevenLinesWithoutATrailingFeed) {
    EXPECT_EQ(QOVApp::BatName, "restart.bat");
    // On the first run %1 is empty, so the second line starts the script again minimized and
    // exits. The new run gets a colon as its argument, which turns that line into a label and
    // skips it. It then changes to its own directory, kills the program, waits a second and starts
    // it again.
    EXPECT_EQ(QOVApp::BatCmd,
              "@echo off\n%1(start /min cmd.exe /c %~nx0 :& exit )\n@echo off\ncd /d %~dp0\n"
              "taskkill /f /im ZRQ.exe >nul\nchoice /t 1 /d y /n >nul\nstart ZRQ.exe &exit");
}

}  // namespace
}  // namespace qov::test
