/*
 * Gathers the calls the app makes to other modules into one struct of std::function members, so a
 * caller depends on signatures and not on the modules themselves. A default-constructed table is
 * empty, and calling an empty member throws std::bad_function_call; a test therefore has to fill
 * each member its run reaches. Real() returns a table with all of them filled.
 */
#pragma once

#include <functional>
#include <string>

namespace qov {

// The services QOVApp calls during start-up, reset, run and each frame, reached through
// one table so that tests can put a recorder in place of the real services.
struct AppServices {
    using Continuation = std::function<void()>;

    // The parameter names are only notes for the reader; std::function checks just the types and
    // their order.
    std::function<void(const std::string& desc, int stageId, const std::string& appVersion,
                       bool simple)>
        LogGameLoginEvent;
    std::function<void()> InitResSetting;
    std::function<void(bool)> SetLogFile;
    std::function<void()> FlushPendingErrors;
    std::function<void()> SavePrefs;

    std::function<void(const std::string& tag, bool active)> SetChildCameraActive;
    std::function<void()> ResModuleRun;
    std::function<void()> ResModuleReset;
    std::function<void()> QOVCoreRun;
    std::function<void()> QOVCoreReset;
    std::function<void()> QOVSchedulerReset;
    std::function<void()> QOVCoReset;
    std::function<void()> QOVSDKRun;
    std::function<void()> QOVSDKReset;
    std::function<void()> QOVNotificationRun;
    std::function<void()> QOVNotificationReset;
    std::function<void()> ShakeTestReset;
    std::function<void()> LuaManagerRun;
    std::function<void()> LuaManagerClearLua;
    std::function<void()> LuaManagerStartInit;
    std::function<void()> HttpRequestReset;
    std::function<void()> ClearLabelOverrides;
    std::function<void()> FontsManagerReset;
    std::function<void()> AudioLoadSFXObj;
    std::function<void()> ShaderCacheInitialize;
    std::function<void()> VolumetricLightStart;
    std::function<void()> VolumetricLightCleanup;
    std::function<void()> SceneUtilsReset;
    std::function<void()> StringMappingDataReset;

    // These two take a continuation, so the caller can hand over what should follow instead of
    // waiting for a result.
    std::function<void(Continuation)> ShowSplash;
    std::function<void(Continuation)> ShowKoInform;
    std::function<void()> ShowLoading;
    std::function<void()> CloseAll;
    std::function<bool()> IsKo;

    // The real table returns 0 here when there is no SDK instance.
    std::function<int()> GetAppMaxHeight;
    std::function<int()> GetAppMaxWidth;

    // The table wired to the real services.
    static AppServices Real();
};

}  // namespace qov
