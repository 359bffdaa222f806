/*
 * Drives the application's life: first start, soft restart, per-frame checks and window size.
 * OnStart leads to StartApp, which resets and runs the services, shows the splash and, through
 * callbacks that check the object is still there, goes on to the loading screen and the scripts.
 * RestartApp repeats the reset and run without the splash. Subsystems are reached through one
 * replaceable service table, and static flags carry requests from other code to OnFrame, which
 * clears the ones it handles.
 */
#include "core/app/QOVApp.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "core/app/FPSCounter.h"
#include "core/base/Formatter.h"
#include "core/util/QOVUtils.h"
#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/app/Logger.h"
#include "engine/app/Prefs.h"
#include "engine/app/Screen.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/ResetRegistry.h"

namespace qov {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = engine::ResetRegistry::Add(&QOVApp::ResetFlags);

constexpr const char* kVersionKey = "__version__";
constexpr const char* kSolutionKey = "__PC_SOLUTION__";
constexpr const char* kSolutionHeightKey = "__PC_SOLUTION_HEIGHT__";
constexpr const char* kSolutionFullKey = "__PC_SOLUTION_FULL__";
constexpr const char* kUIRootTag = "BootUIRoot";

// Built on first use, which avoids depending on the initialization order of statics in other
// source files. ResetServices assigns into the same object, so references obtained earlier stay
// valid.
AppServices& ServiceTable() {
    static AppServices services = AppServices::Real();
    return services;
}

// Float results beyond the int range would be undefined as ints.
int FloorToInt(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    float f = std::floor(v);
    // The largest int becomes 2147483648 as a float, one above the real limit, so the test must
    // include equality or that value would reach the cast.
    if (f >= static_cast<float>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (f <= static_cast<float>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(f);
}

// Rounds toward zero where FloorToInt rounds down: -1.5 gives -1 here and -2 there.
int TruncToInt(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    float t = std::trunc(v);
    if (t >= static_cast<float>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (t <= static_cast<float>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(t);
}

bool IsDesktopBuild(engine::Platform p) {
    switch (p) {
        case engine::Platform::WindowsPlayer:
        case engine::Platform::MacPlayer:
        case engine::Platform::WindowsEditor:
        case engine::Platform::MacEditor:
        case engine::Platform::LinuxPlayer:
            return true;
        default:
            return false;
    }
}

}  // namespace

bool QOVApp::IsNewPackage = false;
bool QOVApp::NeedRestart = false;
bool QOVApp::NeedCloseAndRestart = false;
bool QOVApp::ShowFps = false;
bool QOVApp::UseSafeSubstring = false;
bool QOVApp::NeedRefreshSolution = false;
bool QOVApp::NeedRefreshPos = false;
bool QOVApp::ScreenSizeChanged = false;
bool QOVApp::ScreenSizeError = false;

const std::string QOVApp::BatName = "restart.bat";
// On its first run the script has no argument, so the second line starts it again minimized with
// ":" as argument and exits. In that second run the line begins with a colon, which makes it a
// label, and the script goes on to end the game process, wait a second and start it again.
const std::string QOVApp::BatCmd =
    "@echo off\n"
    "%1(start /min cmd.exe /c %~nx0 :& exit )\n"
    "@echo off\n"
    "cd /d %~dp0\n"
    "taskkill /f /im ZRQ.exe >nul\n"
    "choice /t 1 /d y /n >nul\n"
    "start ZRQ.exe &exit";

AppServices& QOVApp::Services() {
    return ServiceTable();
}

void QOVApp::ResetServices() {
    ServiceTable() = AppServices::Real();
}

// Restores the same values as the definitions above, so a flag added there must be added here too,
// or it would leak from one runtime into the next.
void QOVApp::ResetFlags() {
    IsNewPackage = false;
    NeedRestart = false;
    NeedCloseAndRestart = false;
    ShowFps = false;
    UseSafeSubstring = false;
    NeedRefreshSolution = false;
    NeedRefreshPos = false;
    ScreenSizeChanged = false;
    ScreenSizeError = false;
}

int QOVApp::FrameRate() {
    return engine::Application::targetFrameRate();
}

void QOVApp::SetFrameRate(int value) {
    engine::Application::SetTargetFrameRate(value);
}

int QOVApp::Network() {
    return static_cast<int>(engine::Application::reachability());
}

void QOVApp::Funnel(const std::string& desc, int stageId, bool simple) {
    Services().LogGameLoginEvent(desc, stageId, engine::Application::version(), simple);
}

void QOVApp::OnStart() {
    Funnel("QOVApp.Start", -14, true);
    engine::Screen::SetFullScreen(false);
    ShowFps = false;
    Services().InitResSetting();
    Services().SetLogFile(true);
    StartApp();
}

void QOVApp::StartApp() {
    // Must come before Run, where SetPcHorizontalPlayerPref reads the flag.
    if (!engine::Prefs::HasKey(kVersionKey)) {
        IsNewPackage = true;
    }
    Reset();
    Run();
    Funnel("QOVApp.Run", 1, false);
    Services().ShowSplash([this, self = engine::Handle<QOVApp>(this)] {
        // The splash may answer after this object is gone.
        if (self) {
            BootContinuation();
        }
    });
}

// The notice is asynchronous, so both branches meet in AfterKoInform, and scripts start after it
// has been answered.
void QOVApp::BootContinuation() {
    if (Services().IsKo()) {
        Services().ShowKoInform([this, self = engine::Handle<QOVApp>(this)] {
            if (self) {
                AfterKoInform();
            }
        });
        return;
    }
    AfterKoInform();
}

void QOVApp::AfterKoInform() {
    Funnel("will startLua", 4, false);
    ShowLoading();
    StartLua();
}

void QOVApp::Run() {
    AppServices& s = Services();
    s.SetChildCameraActive(kUIRootTag, true);
    s.ResModuleRun();
    s.QOVCoreRun();
    Funnel("QOVCore.Instance.Run", -5, true);
    s.QOVSDKRun();
    s.QOVNotificationRun();
    s.LuaManagerRun();
    s.AudioLoadSFXObj();
    s.ShaderCacheInitialize();
    s.VolumetricLightStart();
    // Has to precede the test below, because it may write the very key that IsPcHorizontal looks
    // for.
    SetPcHorizontalPlayerPref();
    if (IsPcHorizontal()) {
        Funnel("QOVApp change horizontal start", -4, true);
        SetResolutionHorizontal();
    } else {
        Funnel("QOVApp not change horizontal start", -3, true);
        SetResolution();
    }
}

void QOVApp::Reset() {
    AppServices& s = Services();
    s.ResModuleReset();
    s.QOVSchedulerReset();
    s.QOVCoReset();
    s.QOVCoreReset();
    s.QOVSDKReset();
    s.QOVNotificationReset();
    s.ShakeTestReset();
    s.LuaManagerClearLua();
    s.HttpRequestReset();
    s.ClearLabelOverrides();
    s.FontsManagerReset();
    s.VolumetricLightCleanup();
    s.SceneUtilsReset();
    s.StringMappingDataReset();
}

// Goes from Run straight to the loading screen, without the splash or the Korean notice. Open UI
// is closed after Run and before scripts start again.
void QOVApp::RestartApp() {
    Funnel("", 400, true);
    Reset();
    Run();
    Funnel("QOVApp", 401, false);
    Services().CloseAll();
    Funnel("will startLua", 404, false);
    ShowLoading();
    StartLua();
}

void QOVApp::ShowLoading() {
    Services().ShowLoading();
}

void QOVApp::StartLua() {
    Funnel("LuaManager will run", 5, false);
    Services().LuaManagerStartInit();
}

void QOVApp::ToggleFPS() {
    ShowFps = !ShowFps;
    // The member has the same name as its class, hence the qualified type. The flag flips even if
    // the counter is gone.
    if (qov::FPSCounter* counter = FPSCounter.Get()) {
        counter->sceneObject()->SetActive(ShowFps);
    }
}

void QOVApp::OnFrame() {
    Services().FlushPendingErrors();
    if (NeedRestart) {
        // Cleared before the restart, so a request made while it runs is kept for the next frame.
        // Clearing IsNewPackage keeps Run from writing the default height over the player's
        // choice.
        NeedRestart = false;
        IsNewPackage = false;
        RestartApp();
        return;
    }
    // A five-finger tap toggles the counter. The fifth finger's landing point marks the gesture as
    // started, and -1 means none is under way: landing at x = 300 stores 300, and lifting finds it
    // at or above 0 and toggles.
    if (engine::Input::touchCount() == 5) {
        engine::Touch touch = engine::Input::GetTouch(4);
        if (touch.phase == engine::TouchPhase::Began) {
            _touchOriginX = touch.position.x;
            _touchOriginY = touch.position.y;
        } else if (touch.phase == engine::TouchPhase::Ended && _touchOriginX >= 0.0f) {
            _touchOriginX = -1.0f;
            _touchOriginY = -1.0f;
            ToggleFPS();
        }
    }
    if (IsDesktopOrAndroidOnPC()) {
        bool horizontal = IsPcHorizontal();
        bool apply = false;
        // One request is handled per frame. If both flags are set, NeedRefreshSolution stays set
        // and applies the size again on the next frame.
        if (ScreenSizeError) {
            ScreenSizeError = false;
            apply = true;
        } else if (NeedRefreshSolution) {
            NeedRefreshSolution = false;
            apply = true;
        }
        if (apply) {
            if (horizontal) {
                SetResolutionHorizontal();
            } else {
                SetResolution();
            }
        }
    }
}

void QOVApp::OnPause(bool paused) {
    Services().FlushPendingErrors();
    // A suspended mobile app can be ended by the system without a quit call, so preferences are
    // saved here as well.
    if (paused) {
        Services().SavePrefs();
    }
}

void QOVApp::OnQuit() {
    Services().FlushPendingErrors();
    Services().SavePrefs();
}

bool QOVApp::IsDesktopOrAndroidOnPC() {
    engine::Platform p = engine::Application::platform();
    if (IsDesktopBuild(p)) {
        return true;
    }
    if (p == engine::Platform::Android) {
        return QOVUtils::IsGooglePlayGamesOnPC();
    }
    return false;
}

bool QOVApp::IsPcHorizontal() {
    int w = engine::Screen::width();
    int h = engine::Screen::height();
    // Integer division, so the ratio alone counts as horizontal from twice as wide as high:
    // 2160x1080 gives 2, while 1920x1080 gives 1 and depends on the stored height key below. A
    // height of 0 gives 0.
    int quotient = h == 0 ? 0 : w / h;
    if (quotient > 1) {
        return true;
    }
    return IsDesktopOrAndroidOnPC() && engine::Prefs::HasKey(kSolutionHeightKey);
}

void QOVApp::SetPcHorizontalPlayerPref() {
    // Limited to a new package, so existing installs keep their stored mode. Merely having the key
    // selects the horizontal layout.
    if (IsDesktopOrAndroidOnPC() && IsNewPackage) {
        engine::Prefs::SetInt(kSolutionHeightKey, 1080);
    }
}

void QOVApp::SetResolutionHorizontal() {
    int w = engine::Prefs::GetInt(kSolutionKey, 1920);
    int h = engine::Prefs::GetInt(kSolutionHeightKey, 1080);
    int f = engine::Prefs::GetInt(kSolutionFullKey, 0);
    if (!IsDesktopOrAndroidOnPC()) {
        return;
    }
    int maxH = Services().GetAppMaxHeight();
    int maxW = Services().GetAppMaxWidth();
    // maxW < w implies w > 0, so the divisions below are sound.
    if (maxW >= 1 && f == 0 && maxW < w) {
        h = FloorToInt(static_cast<float>(maxW) / static_cast<float>(w) * static_cast<float>(h));
        w = maxW;
        engine::Logger::Log("===width over limit===" + std::to_string(w) + "," + std::to_string(h));
    }
    // Works on the size left by the width limit. From 1920x1080, a width limit of 1440 gives
    // 1440x810, and a height limit of 405 then gives 720x405. Limits below 1 and full screen skip
    // both steps.
    if (maxH >= 1 && f == 0 && maxH < h) {
        w = FloorToInt(static_cast<float>(maxH) / static_cast<float>(h) * static_cast<float>(w));
        h = maxH;
        engine::Logger::Log("===height over limit===" + std::to_string(w) + "," +
                            std::to_string(h));
    }
    // Stores the limited size, so later calls start from it even if the limits have grown since.
    engine::Prefs::SetInt(kSolutionHeightKey, h);
    engine::Prefs::SetInt(kSolutionKey, w);
    engine::Screen::SetResolution(w, h, f != 0);
    engine::Logger::Log("===resolution horizontal===" + std::to_string(w) + "," +
                        std::to_string(h));
}

// The stored width acts as a scale against 1080 for the portrait window, whose height is that
// share of the maximum. With 540 stored and a maximum height of 1280, the scale is 0.5, the height
// 640 and the width 640 * 1440 / 2560 = 360. The preference itself is left unchanged.
void QOVApp::SetResolution() {
    if (!IsDesktopOrAndroidOnPC()) {
        return;
    }
    int f = engine::Prefs::GetInt(kSolutionFullKey, 0);
    int p = engine::Prefs::GetInt(kSolutionKey, 1080);
    int maxH = Services().GetAppMaxHeight();
    float scale = static_cast<float>(p) / 1080.0f;
    int height = TruncToInt(scale * static_cast<float>(maxH));
    // 64-bit so a large stored size cannot overflow the product.
    int width = static_cast<int>(static_cast<int64_t>(height) * 1440 / 2560);
    engine::Logger::Log(
        qov::Format("===Screenmanager Screen:{0}x{1}  {2}x{3}===", width, height, scale, p));
    engine::Screen::SetResolution(width, height, f != 0);
}

}  // namespace qov
