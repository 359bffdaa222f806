#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/PublishedInstance.h"

namespace qov {

// The bridge to the platform's native services, over the engine's native bridge.
class QOVSDK : public engine::Behaviour, public engine::PublishedInstance<QOVSDK> {
public:
    // Sends one first-start funnel stage (the helper library's funnel event, which sits
    // above the bridge); installed at start-up.
    static inline std::function<void(const std::string& desc, int stageId)> LogFunnelStage;

    void Run();
    void Reset();

    // Maximum window size the platform allows; 0 when it does not say.
    int GetAppMaxHeight();
    int GetAppMaxWidth();

    void CallAndroidSDKFunc(const std::string& method, const std::string& param);
    std::string CallAndroidSDKResultFunc(const std::string& method, const std::string& param);
    std::string GetDeviceID();
    // Lower-cased device language.
    std::string GetLang();
    static std::string GetDeviceLang();
    // A text file on external storage; "" when the platform has none.
    std::string ReadSdcardFile(const std::string& path);
    static std::string ReadSDCardFile(const std::string& path);
    void LogGameLoginEvent(const std::string& info, int stageId, const std::string& appVersion);

    // Experiments: the group the platform assigns this device, given the request text or
    // the groups' ratios ("A" for the first ratio, "B" for the second, ...).
    std::string GetDeviceGroups(const std::string& str);
    std::string GetDeviceGroups(const std::vector<int>& ratios, const std::string& key);
    void UploadTargetExperimentalLog(const std::string& expID, const std::string& playerID,
                                     const std::string& eventName, const std::string& eventValue,
                                     const std::string& trackingGroup);
    // `input` in double quotes, each inner double quote preceded by a backslash.
    static std::string EscapeAndAddQuote(const std::string& input);

protected:
    void OnCreate() override;
    void OnDestroy() override;
};

}  // namespace qov
