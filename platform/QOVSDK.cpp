#include "platform/QOVSDK.h"

#include <algorithm>
#include <cctype>

#include "engine/app/Application.h"
#include "engine/native/NativeBridge.h"

namespace qov {

engine::Handle<QOVSDK> QOVSDK::instance_;

QOVSDK* QOVSDK::Instance() {
    return instance_.Get();
}

void QOVSDK::OnCreate() {
    instance_ = engine::Handle<QOVSDK>(this);
    if (LogFunnelStage) {
        LogFunnelStage("QOVSDK", -15);
    }
}

void QOVSDK::OnDestroy() {
    if (instance_.Get() == this) {
        instance_ = {};
    }
}

void QOVSDK::Run() {}

void QOVSDK::Reset() {}

int QOVSDK::GetAppMaxHeight() {
    return engine::NativeBridge::Default().CallInt("getAppMaxHeight");
}

int QOVSDK::GetAppMaxWidth() {
    return engine::NativeBridge::Default().CallInt("getAppMaxWidth");
}

void QOVSDK::CallAndroidSDKFunc(const std::string& method, const std::string& param) {
    engine::NativeBridge::Default().Call("callSdk", {method, param});
}

std::string QOVSDK::CallAndroidSDKResultFunc(const std::string& method, const std::string& param) {
    return engine::NativeBridge::Default().CallString("getSdkResult", {method, param});
}

std::string QOVSDK::GetDeviceID() {
    return engine::NativeBridge::Default().CallString("getDeviceID");
}

std::string QOVSDK::GetLang() {
    return GetDeviceLang();
}

// The stand-in keeps no per-instance state, so the language does not need the instance.
std::string QOVSDK::GetDeviceLang() {
    std::string lang = engine::NativeBridge::Default().CallString("getLang");
    std::transform(lang.begin(), lang.end(), lang.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return lang;
}

void QOVSDK::LogGameLoginEvent(const std::string& info, int stageId,
                               const std::string& appVersion) {
    engine::NativeBridge::Default().Call("logGameLoginEvent", {info, stageId, appVersion});
}

}  // namespace qov
