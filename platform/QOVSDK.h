#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "engine/object/Behaviour.h"
#include "engine/object/Handle.h"

namespace qov {

// The bridge to the platform's native services, over the engine's native bridge.
class QOVSDK : public engine::Behaviour {
public:
    static QOVSDK* Instance();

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
    void LogGameLoginEvent(const std::string& info, int stageId, const std::string& appVersion);

protected:
    void OnCreate() override;
    void OnDestroy() override;

private:
    static engine::Handle<QOVSDK> instance_;
};

}  // namespace qov
