/*
 * Builds the table through which the app reaches its real services, one callable per operation.
 * Most entries forward to a static function. Those that need a live object look it up at the
 * moment of the call, so the table can be filled before such objects exist, and they cope with a
 * missing one by logging, doing nothing or returning zero. Building the table calls none of the
 * services.
 */
#include "core/app/AppServices.h"

#include "audio/AudioManager.h"
#include "core/app/QOVCore.h"
#include "core/base/QOVDef.h"
#include "core/base/QOVLog.h"
#include "core/util/QOVUtils.h"
#include "core/waits/QOVCo.h"
#include "core/waits/QOVScheduler.h"
#include "engine/app/Logger.h"
#include "engine/app/Prefs.h"
#include "engine/render/VolumetricLightBeam.h"
#include "engine/ui/UILabel.h"
#include "platform/HttpRequest.h"
#include "platform/QOVNotification.h"
#include "platform/QOVSDK.h"
#include "render/SceneUtils.h"
#include "resources/ResModule.h"
#include "resources/ShaderCache.h"
#include "script/LuaManager.h"
#include "script/ShakeTest.h"
#include "script/StringMappingData.h"
#include "ui/FontsManager.h"
#include "ui/UIManager.h"

namespace qov {

namespace {

// A scene service that is missing is skipped with one error line instead of a crash.
template <typename T, typename F>
std::function<void()> OnInstance(const char* name, F call) {
    // Only the pointer to the name is captured, so the text must outlive the table; the string
    // literals passed below do.
    return [name, call] {
        // Looked up anew on each call, so a service that was destroyed and created again is found
        // without rebuilding the table.
        if (T* instance = T::Instance()) {
            call(*instance);
        } else {
            QOVLog::Error("QOVApp", "no {0} instance", name);
        }
    };
}

}  // namespace

// Every member of the table is set here. A new member needs its own entry, because calling an
// empty std::function throws std::bad_function_call.
AppServices AppServices::Real() {
    AppServices s;
    s.LogGameLoginEvent = &QOVUtils::LogGameLoginEvent;
    s.InitResSetting = [] { QOVDef::InitResSetting(); };
    s.SetLogFile = [](bool on) { QOVLog::IsLogFile(on); };
    s.FlushPendingErrors = [] { QOVLog::FlushPendingErrors(); };
    s.SavePrefs = [] { engine::Prefs::Save(); };

    s.SetChildCameraActive = &QOVUtils::SetChildCameraActive;
    s.ResModuleRun = [] { ResModule::Run(); };
    s.ResModuleReset = [] { ResModule::Reset(); };
    s.QOVCoreRun = OnInstance<QOVCore>("QOVCore", [](QOVCore& c) { c.Run(); });
    s.QOVCoreReset = OnInstance<QOVCore>("QOVCore", [](QOVCore& c) { c.Reset(); });
    s.QOVSchedulerReset =
        OnInstance<QOVScheduler>("QOVScheduler", [](QOVScheduler& c) { c.Reset(); });
    s.QOVCoReset = [] { QOVCo::Reset(); };
    s.QOVSDKRun = OnInstance<QOVSDK>("QOVSDK", [](QOVSDK& c) { c.Run(); });
    s.QOVSDKReset = OnInstance<QOVSDK>("QOVSDK", [](QOVSDK& c) { c.Reset(); });
    s.QOVNotificationRun =
        OnInstance<QOVNotification>("QOVNotification", [](QOVNotification& c) { c.Run(); });
    s.QOVNotificationReset =
        OnInstance<QOVNotification>("QOVNotification", [](QOVNotification& c) { c.Reset(); });
    s.ShakeTestReset = [] { ShakeTest::Reset(); };
    s.LuaManagerRun = OnInstance<LuaManager>("LuaManager", [](LuaManager& c) { c.Run(); });
    s.LuaManagerClearLua =
        OnInstance<LuaManager>("LuaManager", [](LuaManager& c) { c.ClearLua(); });
    s.LuaManagerStartInit =
        OnInstance<LuaManager>("LuaManager", [](LuaManager& c) { c.StartInit(); });
    s.HttpRequestReset = [] { HttpRequest::Reset(); };
    // Both overrides are static and shared by all labels, so they stay set until they are emptied
    // here.
    s.ClearLabelOverrides = [] {
        engine::UILabel::fontZOffMat = {};
        engine::UILabel::OverRideFont = {};
    };
    s.FontsManagerReset = [] { FontsManager::Reset(); };
    // Unlike the entries made by OnInstance, this one skips a missing audio manager without an
    // error line.
    s.AudioLoadSFXObj = [] {
        if (AudioManager* audio = AudioManager::Instance()) {
            audio->LoadSFXObj();
        }
    };
    s.ShaderCacheInitialize = [] { ShaderCache::Initialize(); };
    s.VolumetricLightStart = [] { engine::VolumetricLightBeam::StartUp(); };
    s.VolumetricLightCleanup = [] { engine::VolumetricLightBeam::CleanUp(); };
    s.SceneUtilsReset = [] { SceneUtils::Reset(); };
    s.StringMappingDataReset = [] { StringMappingData::Reset(); };

    // The continuation is passed on to the UI manager, which takes charge of it; nothing here
    // calls it.
    s.ShowSplash = [](Continuation c) { UIManager::ShowSplash(c); };
    s.ShowKoInform = [](Continuation c) { UIManager::ShowKoInform(c); };
    s.ShowLoading = [] { UIManager::ShowLoading(); };
    s.CloseAll = [] { UIManager::CloseAll(); };
    s.IsKo = [] { return QOVUtils::IsKo(); };

    // Without an SDK instance the answer is 0, so a caller has to take 0 as no known limit and not
    // as a size. The width below works the same way.
    s.GetAppMaxHeight = [] {
        QOVSDK* sdk = QOVSDK::Instance();
        return sdk ? sdk->GetAppMaxHeight() : 0;
    };
    s.GetAppMaxWidth = [] {
        QOVSDK* sdk = QOVSDK::Instance();
        return sdk ? sdk->GetAppMaxWidth() : 0;
    };
    return s;
}

}  // namespace qov
