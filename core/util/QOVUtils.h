#pragma once

#include <string>

namespace qov {

// The framework's static helper library (the part start-up needs so far).
class QOVUtils {
public:
    // Set by the crash service once the crash-report service has started.
    static bool CrashReportInited;

    // Sets one key on the crash-report service once it has started; nothing before.
    static void SetCrashReportCustomKey(const std::string& key, const std::string& value);

    // One first-start funnel stage for the platform services.
    static void LogGameLoginEvent(const std::string& desc, int stageId,
                                  const std::string& appVersion, bool simple);

    // The stored "Vorsk.Lang", else a two-part device language, else "en_us".
    static std::string GetGameLang();
    static bool IsKo();

    // Enables (or disables) the first camera on the object carrying `tag` or on an active
    // object below it.
    static void SetChildCameraActive(const std::string& tag, bool active);

    // Asks the platform bridge once and keeps the answer for the process.
    static bool IsGooglePlayGamesOnPC();

    // Forgets the cached on-PC answer (tests start each case afresh).
    static void ResetCaches();

private:
    static int onPCState_;
};

}  // namespace qov
