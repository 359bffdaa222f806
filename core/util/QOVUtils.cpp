#include "core/util/QOVUtils.h"

#include <vector>

#include "engine/app/Prefs.h"
#include "engine/native/CrashReportService.h"
#include "engine/native/NativeBridge.h"
#include "engine/object/SceneObject.h"
#include "engine/render/Camera.h"
#include "platform/QOVSDK.h"

namespace qov {

bool QOVUtils::CrashReportInited = false;
int QOVUtils::onPCState_ = 0;

namespace {

// Two non-empty parts joined by one "_" ("pt_br").
bool IsTwoPartCode(const std::string& code) {
    size_t sep = code.find('_');
    return sep != std::string::npos && sep > 0 && sep + 1 < code.size() &&
           code.find('_', sep + 1) == std::string::npos;
}

engine::Camera* FirstCamera(engine::SceneObject* object, bool isRoot) {
    if (object == nullptr || (!isRoot && !object->activeSelf())) {
        return nullptr;
    }
    if (engine::Camera* camera = object->GetComponent<engine::Camera>()) {
        return camera;
    }
    for (engine::SceneObject* child : object->children()) {
        if (engine::Camera* camera = FirstCamera(child, false)) {
            return camera;
        }
    }
    return nullptr;
}

}  // namespace

void QOVUtils::SetCrashReportCustomKey(const std::string& key, const std::string& value) {
    if (!CrashReportInited) {
        return;
    }
    engine::CrashReportService::Default().SetCustomKey(key, value);
}

void QOVUtils::LogGameLoginEvent(const std::string& /*desc*/, int /*stageId*/,
                                 const std::string& /*appVersion*/, bool /*simple*/) {}

std::string QOVUtils::GetGameLang() {
    std::string stored = engine::Prefs::GetString("Vorsk.Lang", "");
    if (!stored.empty()) {
        return stored;
    }
    std::string device = QOVSDK::GetDeviceLang();
    if (IsTwoPartCode(device)) {
        return device;
    }
    return "en_us";
}

bool QOVUtils::IsKo() {
    return GetGameLang() == "ko_kr";
}

void QOVUtils::SetChildCameraActive(const std::string& tag, bool active) {
    engine::SceneObject* tagged = engine::SceneObject::FindWithTag(tag);
    if (tagged == nullptr) {
        return;
    }
    if (engine::Camera* camera = FirstCamera(tagged, true)) {
        camera->enabled = active;
    }
}

bool QOVUtils::IsGooglePlayGamesOnPC() {
    if (onPCState_ == 0) {
        std::string answer = engine::NativeBridge::Default().CallString(
            "getSdkResult", {"isGooglePlayGamesOnPC", ""});
        onPCState_ = answer == "1" ? 1 : -1;
    }
    return onPCState_ == 1;
}

void QOVUtils::ResetCaches() {
    onPCState_ = 0;
}

}  // namespace qov
