#include "platform/QOVSDK.h"

#include <algorithm>
#include <cctype>

#include "core/base/Formatter.h"
#include "engine/app/Application.h"
#include "engine/app/Logger.h"
#include "engine/native/NativeBridge.h"

namespace qov {

void QOVSDK::OnCreate() {
    Publish();
    if (LogFunnelStage) {
        LogFunnelStage("QOVSDK", -15);
    }
}

void QOVSDK::OnDestroy() {
    Withdraw();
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

std::string QOVSDK::ReadSdcardFile(const std::string& path) {
    return ReadSDCardFile(path);
}

// Like the language, the file read needs no state of the instance.
std::string QOVSDK::ReadSDCardFile(const std::string& path) {
    return engine::NativeBridge::Default().CallString("readSdcardFile", {path});
}

std::string QOVSDK::GetDeviceGroups(const std::string& str) {
    return CallAndroidSDKResultFunc("devideGroups", str);
}

std::string QOVSDK::GetDeviceGroups(const std::vector<int>& ratios, const std::string& key) {
    // The groups travel as a JSON array text inside a string member, so its quotes are
    // escaped once more.
    std::string groups;
    for (size_t i = 0; i < ratios.size(); ++i) {
        if (i > 0) {
            groups += ",";
        }
        groups += "{\\\"ratio\\\":" + std::to_string(ratios[i]) + ",\\\"group_key\\\":\\\"" +
                  static_cast<char>('A' + i) + "\\\"}";
    }
    std::string text = "{\"groups\":\"[" + groups + "]\",\"uniqueKey\":\"" + key + "\"}";
    engine::Logger::Log("GetDeviceGroups: " + text);
    return GetDeviceGroups(text);
}

void QOVSDK::UploadTargetExperimentalLog(const std::string& expID, const std::string& playerID,
                                         const std::string& eventName,
                                         const std::string& eventValue,
                                         const std::string& trackingGroup) {
    CallAndroidSDKFunc(
        "uploadTargetExperimentalLog",
        Format("{{\"expID\":\"{0}\", \"playerID\":\"{1}\", \"eventName\":\"{2}\", "
               "\"eventValue\":{3}, \"trackingGroup\":\"{4}\"}}",
               expID, playerID, eventName, EscapeAndAddQuote(eventValue), trackingGroup));
}

std::string QOVSDK::EscapeAndAddQuote(const std::string& input) {
    std::string out = "\"";
    for (char c : input) {
        if (c == '"') {
            out += '\\';
        }
        out += c;
    }
    out += '"';
    return out;
}

void QOVSDK::LogGameLoginEvent(const std::string& info, int stageId,
                               const std::string& appVersion) {
    engine::NativeBridge::Default().Call("logGameLoginEvent", {info, stageId, appVersion});
}

}  // namespace qov
