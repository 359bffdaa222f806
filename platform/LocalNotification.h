#pragma once

#include <cstdint>
#include <string>

#include "engine/object/Color.h"

namespace qov {

// Local notifications (one-off or repeating) through the notification plugin's static calls.
// Delays and time-outs are seconds (the plugin takes milliseconds). A failing plugin call
// fails the operation: one warning line, and the reason in NativeFailure().
class LocalNotification {
public:
    enum class NotificationExecuteMode { Inexact = 0, Exact = 1, ExactAndAllowWhileIdle = 2 };

    // A colour as four bytes.
    struct Color32 {
        uint8_t r = 0;
        uint8_t g = 0;
        uint8_t b = 0;
        uint8_t a = 0;
    };

    static constexpr const char* kSmallIcon = "ic_stat_name";

    static void SendNotification(int id, int64_t delay, const std::string& title,
                                 const std::string& message, const std::string& subText,
                                 Color32 bgColor, const std::string& summaryJson,
                                 const std::string& frontendParams, const std::string& soundName,
                                 bool sound, bool vibrate, bool lights, const std::string& bigIcon,
                                 NotificationExecuteMode executeMode);
    // Sound, vibration and lights on, exact.
    static void SendNotification(int id, int delay, const std::string& title,
                                 const std::string& message, const std::string& subText,
                                 Color32 color, const std::string& summaryJson,
                                 const std::string& frontendParams, const std::string& soundName,
                                 const std::string& bigIcon);
    static void SendRepeatingNotification(int id, int64_t delay, int64_t timeout,
                                          const std::string& title, const std::string& message,
                                          const std::string& subText, Color32 bgColor,
                                          const std::string& summaryJson,
                                          const std::string& frontendParams,
                                          const std::string& soundName, bool sound, bool vibrate,
                                          bool lights, const std::string& bigIcon);
    static void SendRepeatingNotification(int id, int64_t delay, int64_t timeout,
                                          const std::string& title, const std::string& message,
                                          const std::string& subText, Color32 bgColor,
                                          const std::string& summaryJson,
                                          const std::string& frontendParams,
                                          const std::string& soundName, const std::string& bigIcon);
    static void CancelNotification(int id);
    static void CancelAllNotifications();

    // Each component clamped to 0..1 (NaN counts 0), times 255, rounded to nearest, ties to
    // even.
    static Color32 ToColor32(const engine::Color& c);
    // 0xRRGGBBAA.
    static Color32 FromRGBA(uint32_t rgba);
    // What the plugin receives: r x 65536 + g x 256 + b.
    static int32_t PluginColor(Color32 c);
    // Seconds as milliseconds, saturated at the 64-bit range.
    static int64_t Millis(int64_t seconds);

    // The reason the last failing plugin call gave, since ClearNativeFailure; "" when none.
    static const std::string& NativeFailure();
    static void ClearNativeFailure();
};

}  // namespace qov
