#pragma once

namespace engine {

// The window or device screen. Set by the host and tests.
class Screen {
public:
    static int width();
    static int height();
    static bool fullScreen();
    static void SetFullScreen(bool value);
    // Non-positive sizes are refused (false and a log line).
    static bool SetResolution(int width, int height, bool fullScreen);
    static float dpi();
    static void SetDpi(float value);
    // Seconds of inactivity before the display dims; -1 never, -2 the system setting.
    static int sleepTimeout();
    static void SetSleepTimeout(int seconds);
    // Number of accepted SetResolution calls (for tests).
    static int resolutionChangeCount();
    static void ResetToDefaults();  // 1920 x 1080, windowed, system sleep setting
};

}  // namespace engine
