/*
 * Builds an AppServices table whose actions append text to one shared list, so a test can compare
 * the exact order of calls. ResetOrder and RunOrder give expected sequences in the same wording.
 * The public fields steer the answers and decide whether a continuation runs at once or waits for
 * the test.
 */
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "core/app/AppServices.h"

namespace qov::test {

// Puts a recorder in place of every service QOVApp calls. Funnel stages read
// "funnel <stage>"; the splash and the Korean notice keep their continuations when asked to.
class ServiceRecorder {
public:
    // Grows in call order and is not emptied here, so a test that checks several phases must clear
    // it between them or expect the joined sequence.
    std::vector<std::string> calls;
    // This and the other settings are read when a service is called, not when Make runs, so a test
    // may change them between steps.
    bool isKo = false;
    bool holdSplash = false;
    bool holdKoInform = false;
    int maxHeight = 0;
    int maxWidth = 0;
    // Filled only by a held call; the test invokes it to let the sequence go on. A second held
    // call replaces the first.
    AppServices::Continuation splash;
    AppServices::Continuation koInform;

    // The lambdas capture this, so the recorder must outlive the table and stay in place. Calls
    // through the table go to the original recorder even if it has been copied.
    AppServices Make() {
        AppServices s;
        // Only the stage is kept, so stage -5 gives "funnel -5" and the other arguments cannot be
        // checked from the list.
        s.LogGameLoginEvent = [this](const std::string&, int stage, const std::string&, bool) {
            calls.push_back("funnel " + std::to_string(stage));
        };
        s.InitResSetting = Rec("InitResSetting");
        s.SetLogFile = [this](bool on) {
            calls.push_back(on ? "SetLogFile on" : "SetLogFile off");
        };
        s.FlushPendingErrors = Rec("FlushPendingErrors");
        s.SavePrefs = Rec("SavePrefs");
        s.SetChildCameraActive = [this](const std::string& tag, bool on) {
            calls.push_back("SetChildCameraActive " + tag + (on ? " on" : " off"));
        };
        s.ResModuleRun = Rec("ResModule.Run");
        s.ResModuleReset = Rec("ResModule.Reset");
        s.QOVCoreRun = Rec("QOVCore.Run");
        s.QOVCoreReset = Rec("QOVCore.Reset");
        s.QOVSchedulerReset = Rec("QOVScheduler.Reset");
        s.QOVCoReset = Rec("QOVCo.Reset");
        s.QOVSDKRun = Rec("QOVSDK.Run");
        s.QOVSDKReset = Rec("QOVSDK.Reset");
        s.QOVNotificationRun = Rec("QOVNotification.Run");
        s.QOVNotificationReset = Rec("QOVNotification.Reset");
        s.ShakeTestReset = Rec("ShakeTest.Reset");
        s.LuaManagerRun = Rec("LuaManager.Run");
        s.LuaManagerClearLua = Rec("LuaManager.ClearLua");
        s.LuaManagerStartInit = Rec("LuaManager.StartInit");
        s.HttpRequestReset = Rec("HttpRequest.Reset");
        s.ClearLabelOverrides = Rec("UILabel overrides cleared");
        s.FontsManagerReset = Rec("FontsManager.Reset");
        s.AudioLoadSFXObj = Rec("AudioManager.LoadSFXObj");
        s.ShaderCacheInitialize = Rec("ShaderCache.Initialize");
        s.VolumetricLightStart = Rec("VolumetricLight start");
        s.VolumetricLightCleanup = Rec("VolumetricLight clean-up");
        s.SceneUtilsReset = Rec("SceneUtils.Reset");
        s.StringMappingDataReset = Rec("StringMappingData.Reset");
        s.ShowSplash = [this](AppServices::Continuation c) {
            // Logged before the continuation runs, so whatever that continuation calls lands after
            // this entry.
            calls.push_back("UIManager.ShowSplash");
            if (holdSplash) {
                splash = std::move(c);
            } else {
                c();
            }
        };
        // Has its own switch and slot, so a test can hold the notice while the splash passes
        // straight through, or the reverse.
        s.ShowKoInform = [this](AppServices::Continuation c) {
            calls.push_back("UIManager.ShowKoInform");
            if (holdKoInform) {
                koInform = std::move(c);
            } else {
                c();
            }
        };
        s.ShowLoading = Rec("UIManager.ShowLoading");
        s.CloseAll = Rec("UIManager.CloseAll");
        // The three queries leave no entry, so the expected lists do not depend on how often they
        // are asked.
        s.IsKo = [this] { return isKo; };
        s.GetAppMaxHeight = [this] { return maxHeight; };
        s.GetAppMaxWidth = [this] { return maxWidth; };
        return s;
    }

    // The strings must match those in Make letter for letter. The order is not the run order
    // reversed: ResModule comes first in both, while QOVCore is reset only after QOVScheduler and
    // QOVCo.
    static std::vector<std::string> ResetOrder() {
        return {"ResModule.Reset",    "QOVScheduler.Reset",
                "QOVCo.Reset",        "QOVCore.Reset",
                "QOVSDK.Reset",       "QOVNotification.Reset",
                "ShakeTest.Reset",    "LuaManager.ClearLua",
                "HttpRequest.Reset",  "UILabel overrides cleared",
                "FontsManager.Reset", "VolumetricLight clean-up",
                "SceneUtils.Reset",   "StringMappingData.Reset"};
    }

    // The run step up to (not including) the layout stage.
    static std::vector<std::string> RunOrder() {
        // The funnel entry is part of the sequence, so reporting stage -5 before QOVCore.Run or
        // after QOVSDK.Run would fail a comparison.
        return {"SetChildCameraActive BootUIRoot on",
                "ResModule.Run",
                "QOVCore.Run",
                "funnel -5",
                "QOVSDK.Run",
                "QOVNotification.Run",
                "LuaManager.Run",
                "AudioManager.LoadSFXObj",
                "ShaderCache.Initialize",
                "VolumetricLight start"};
    }

private:
    // Keeps the pointer, not a copy of the text, so the name must live as long as the returned
    // function; the string literals passed in Make do.
    std::function<void()> Rec(const char* name) {
        return [this, name] { calls.push_back(name); };
    }
};

}  // namespace qov::test
