/*
 * Turns notification requests into positional argument lists and sends them to the engine's
 * notification plugin by method name. The send and cancel calls all go through the local Plugin
 * helper, which on failure logs a warning and stores the reason in one shared static string. A
 * success leaves that string alone, so a caller who wants the outcome of one operation clears the
 * reason, runs the operation, then reads the reason. The short send overloads fill in defaults and
 * forward to the long ones, and times and colours are converted while the argument list is built.
 */
#include "platform/LocalNotification.h"

#include <cmath>
#include <limits>

#include "core/base/QOVLog.h"
#include "engine/native/NotificationPlugin.h"

namespace qov {

namespace {

constexpr const char* kTag = "LocalNotification";

// The function-local static is built on first use, so the slot is ready even for a call made
// during static initialisation.
std::string& FailureSlot() {
    static std::string reason;
    return reason;
}

// Nothing is thrown or returned, so callers carry on after a failed call; a later failure
// overwrites the earlier reason.
void Plugin(const char* method, engine::NativeArgs&& args) {
    engine::NativeOutcome out = engine::NotificationPlugin::Default().TryCall(method, args);
    if (!out.ok) {
        FailureSlot() = std::string("plugin call ") + method + " failed: " + out.error;
        QOVLog::Warning(kTag, "plugin call {0} failed: {1}", method, out.error);
    }
}

// 0.5 becomes 127.5 and rounds to the even 128; infinities end at 0 or 255 through the clamp.
uint8_t Byte(float v) {
    if (std::isnan(v)) {
        return 0;
    }
    float clamped = std::fmin(std::fmax(v, 0.0f), 1.0f);
    // nearbyint rounds half to even under the default rounding mode.
    return static_cast<uint8_t>(std::nearbyint(static_cast<double>(clamped) * 255.0));
}

int32_t Flag(bool on) {
    return on ? 1 : 0;
}

}  // namespace

LocalNotification::Color32 LocalNotification::ToColor32(const engine::Color& c) {
    return {Byte(c.r), Byte(c.g), Byte(c.b), Byte(c.a)};
}

LocalNotification::Color32 LocalNotification::FromRGBA(uint32_t rgba) {
    // Each cast keeps the low 8 bits of the shifted value: 0xFF800040 gives 255, 128, 0, 64.
    return {static_cast<uint8_t>(rgba >> 24), static_cast<uint8_t>(rgba >> 16),
            static_cast<uint8_t>(rgba >> 8), static_cast<uint8_t>(rgba)};
}

// Alpha is dropped. {255, 128, 0} gives 16711680 + 32768 + 0 = 16744448, and the largest result is
// 16777215, well inside int32_t.
int32_t LocalNotification::PluginColor(Color32 c) {
    return c.r * 65536 + c.g * 256 + c.b;
}

int64_t LocalNotification::Millis(int64_t seconds) {
    // Division truncates toward zero, so both bounds times 1000 still fit: kMax is
    // 9223372036854775, and one second more would overflow.
    constexpr int64_t kMax = std::numeric_limits<int64_t>::max() / 1000;
    constexpr int64_t kMin = std::numeric_limits<int64_t>::min() / 1000;
    if (seconds > kMax) {
        return std::numeric_limits<int64_t>::max();
    }
    if (seconds < kMin) {
        return std::numeric_limits<int64_t>::min();
    }
    return seconds * 1000;
}

void LocalNotification::SendNotification(int id, int64_t delay, const std::string& title,
                                         const std::string& message, const std::string& subText,
                                         Color32 bgColor, const std::string& summaryJson,
                                         const std::string& frontendParams,
                                         const std::string& soundName, bool sound, bool vibrate,
                                         bool lights, const std::string& bigIcon,
                                         NotificationExecuteMode executeMode) {
    // The list is positional, so order and count are part of the plugin's contract. The message
    // goes in twice in a row, and the mode travels as its number, 1 for Exact.
    Plugin("SetNotification",
           {int32_t{id}, Millis(delay), title, message, message, subText, Flag(sound),
            Flag(vibrate), Flag(lights), bigIcon, std::string(kSmallIcon), PluginColor(bgColor),
            static_cast<int32_t>(executeMode), summaryJson, frontendParams, soundName});
}

void LocalNotification::SendNotification(int id, int delay, const std::string& title,
                                         const std::string& message, const std::string& subText,
                                         Color32 color, const std::string& summaryJson,
                                         const std::string& frontendParams,
                                         const std::string& soundName, const std::string& bigIcon) {
    SendNotification(id, int64_t{delay}, title, message, subText, color, summaryJson,
                     frontendParams, soundName, true, true, true, bigIcon,
                     NotificationExecuteMode::Exact);
}

void LocalNotification::SendRepeatingNotification(
    int id, int64_t delay, int64_t timeout, const std::string& title, const std::string& message,
    const std::string& subText, Color32 bgColor, const std::string& summaryJson,
    const std::string& frontendParams, const std::string& soundName, bool sound, bool vibrate,
    bool lights, const std::string& bigIcon) {
    // Differs from the one-off list: the time-out follows subText, also in milliseconds, and no
    // execute mode is sent.
    Plugin("SetRepeatingNotification",
           {int32_t{id}, Millis(delay), title, message, message, subText, Millis(timeout),
            Flag(sound), Flag(vibrate), Flag(lights), bigIcon, std::string(kSmallIcon),
            PluginColor(bgColor), summaryJson, frontendParams, soundName});
}

void LocalNotification::SendRepeatingNotification(
    int id, int64_t delay, int64_t timeout, const std::string& title, const std::string& message,
    const std::string& subText, Color32 bgColor, const std::string& summaryJson,
    const std::string& frontendParams, const std::string& soundName, const std::string& bigIcon) {
    SendRepeatingNotification(id, delay, timeout, title, message, subText, bgColor, summaryJson,
                              frontendParams, soundName, true, true, true, bigIcon);
}

void LocalNotification::CancelNotification(int id) {
    Plugin("CancelNotification", {int32_t{id}});
}

void LocalNotification::CancelAllNotifications() {
    Plugin("CancelAll", {});
}

// The reference is to the live slot, so a later failure or clear changes what it reads; copy the
// text to keep it.
const std::string& LocalNotification::NativeFailure() {
    return FailureSlot();
}

void LocalNotification::ClearNativeFailure() {
    FailureSlot().clear();
}

}  // namespace qov
