#pragma once

#include <chrono>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace engine {
class SceneObject;
}

namespace qov {

// The framework's static helper library: first-start funnel events, language resolution,
// version comparison, device numbers, digests, percent-encoding, the translation call into
// the scripts, object paths, interpolation, crash-report wrappers and a shared stopwatch.
// Main thread only.
class QOVUtils {
public:
    static constexpr std::string_view HexUpperChars = "0123456789ABCDEF";

    // Set by the crash service once the crash-report service has started.
    static bool CrashReportInited;
    // A text slot only the scripts read and write; none at start.
    static inline std::optional<std::string> DeviceInfo;

    // The resolved game language and the numeric device ids; "" and 0 mean not computed.
    // The core's reset clears them, so a language change takes effect on a restart.
    static inline std::string GameLang;
    static inline int32_t DeviceID2Int = 0;
    static inline int64_t DeviceID2Long = 0;

    // True when no "__version__" was stored at the first ask; kept for the process.
    static bool IsFirstStart();

    // One first-start funnel stage for the platform services (nothing once a version is
    // stored). Unless `simple`, `desc` travels inside the device-facts record as
    // "stageDesc".
    static void LogGameLoginEvent(const std::string& desc, int stageId,
                                  const std::string& appVersion, bool simple);

    // Language family. Codes are lower-case language_region pairs.
    static std::string GetGameLang();
    static std::string GetSetLang();
    static std::string GetGameLangCode();
    static std::string GetTransLangCode();
    static bool IsSupportLang(const std::string& code);
    static bool IsSupportDeviceLang();
    static bool IsArabicLang();
    static bool IsKo();

    // -1, 0 or 1 comparing dotted versions part by part; a part that is no number counts 0,
    // and with equal common parts the version with more parts is the greater.
    static int CompVersion(const std::string& a, const std::string& b);

    // The device id's MD5: its first four bytes as a little-endian int, and its first eight
    // hex digits as an unsigned number. Cached; a computed 0 is computed again.
    static int32_t GetDeviceID2Int();
    static int64_t GetDeviceID2Long();
    static bool IsInOpeningAB();

    static std::string GetArch();
    static bool Is64Bit();
    static bool Is32Bit();

    // Lower-case hexadecimal MD5. A missing file gives "" without a log line; any other
    // failure gives "" and one error line.
    static std::string CalcMD5(std::span<const uint8_t> bytes);
    static std::string CalcMD5(std::string_view bytes);
    static std::string CalcMD5ByPath(const std::string& path);

    // RFC 3986 percent-encoding over UTF-16 units: unreserved characters stay, everything
    // else goes out as the UTF-8 bytes of its code point, a lone surrogate as U+FFFD.
    static std::string EscapeDataString(std::string_view text);
    static std::string EscapeDataString(std::u16string_view text);

    // The script global "__" with one to five texts; "" without a Lua host or on a script
    // error.
    static std::string DoTranslate(const std::vector<std::string>& args);

    static bool IsGooglePlayGamesLogin();
    // Asks the platform bridge once and keeps the answer for the process.
    static bool IsGooglePlayGamesOnPC();

    // Enables (or disables) the first camera on the object carrying `tag` or on an active
    // object below it.
    static void SetChildCameraActive(const std::string& tag, bool active);

    // The object's name, then at most 10 ancestors up to one named "...WindowLayer_...":
    // "object/parent/grandparent".
    static std::string GetFullPath(const engine::SceneObject* object);
    // At most 10 ancestors below the one named `rootName`, then the object:
    // "grandparent/parent/object".
    static std::string GetChildPath(const engine::SceneObject* object, const std::string& rootName);

    // a1 at d1 to a2 at d2, held inside that range when `limit` is set.
    static float LinearInterpokation(float d1, float d2, float a1, float a2, float d, bool limit);
    // Where the line through the point along the vector meets the plane y = 0; the zero
    // vector for a line parallel to it.
    static void Tracing(float vx, float vy, float vz, float px, float py, float pz, float& x,
                        float& y, float& z);

    // The configuration's values of the same names.
    static bool IsTest();
    static std::string VersionCheckUrl();
    static std::string CdnUrl();
    static std::string AvatarUrl();
    static std::string ChatResUrl();
    static std::string UploadUrl();
    static void SetCdnUrl(const std::string& url, const std::string& domain);

    // Asks the platform to end the game (the platform bridge's "quitGame"). The platform
    // quits after the running frame, never inside this call.
    static void QuitGame();

    // The device-capability record written at start.
    static std::string GetDeviceInfo();
    static void SetDeviceInfo(const std::string& info);

    // Crash-report wrappers: nothing until the service has started.
    static void SetCrashReportPlayerID(const std::string& id);
    static void SetCrashReportCustomKey(const std::string& key, const std::string& value);
    static void SetCrashReportLog(const std::string& line);
    static void SetCrashReportLogException(const std::exception& e);
    static void SetCrashReportLogException(const std::string& message);
    static void GetLatestCrashLogTimeAndSize(std::string& time, std::string& size);
    static std::string GetLatestCrashLogPath();

    static void SetStopwatchEnabled(bool enabled);
    static void StartStopwatch(bool forceStart);
    static void StopStopwatch(const std::string& text, bool forceStop);

    // Forgets every cache of the process (tests start each case afresh).
    static void ResetCaches();

private:
    using Clock = std::chrono::steady_clock;

    static int firstStartState_;
    static int onPCState_;
    static std::string deviceRecord_;
    static bool stopwatchEnabled_;
    static std::optional<Clock::time_point> stopwatchStart_;
    static std::optional<Clock::duration> stopwatchElapsed_;
};

}  // namespace qov
