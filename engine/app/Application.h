#pragma once

#include <string>

namespace engine {

enum class Platform {
    Android,
    IOSPlayer,
    WindowsPlayer,
    MacPlayer,
    WindowsEditor,
    MacEditor,
    LinuxPlayer
};

// Priority of background loading work against the frame.
enum class ThreadPriority { Low = 0, BelowNormal = 1, Normal = 2, High = 4 };

// 0 not reachable, 1 through the carrier's data network, 2 through a local area network.
enum class NetworkReachability { NotReachable = 0, CarrierData = 1, LocalArea = 2 };

// Facts about the running application; the host and tests set every one. Main thread,
// except isQuitting, which any thread may read.
class Application {
public:
    static Platform platform();
    static void SetPlatform(Platform p);
    static bool isEditor();
    static void SetIsEditor(bool value);
    // A development (debug) player build rather than a release build.
    static bool isDevelopmentBuild();
    static void SetIsDevelopmentBuild(bool value);
    static bool isMobilePlatform();  // Android or IOSPlayer
    // The platform's name as text ("Android", "WindowsPlayer", ...).
    static std::string platformName();

    static const std::string& version();
    static void SetVersion(std::string value);
    static const std::string& identifier();
    static void SetIdentifier(std::string value);
    static const std::string& productName();
    static void SetProductName(std::string value);

    static const std::string& dataPath();
    static void SetDataPath(std::string value);
    static const std::string& persistentDataPath();
    static void SetPersistentDataPath(std::string value);
    static const std::string& packagePath();
    static void SetPackagePath(std::string value);
    static const std::string& cachePath();
    static void SetCachePath(std::string value);

    // Bytes in a pointer (8 or 4); other values are refused.
    static int pointerSize();
    static void SetPointerSize(int bytes);

    // Frames per second the host aims for; <= 0 means the platform default.
    static int targetFrameRate();
    static void SetTargetFrameRate(int fps);

    static ThreadPriority backgroundLoadingPriority();
    static void SetBackgroundLoadingPriority(ThreadPriority value);

    static NetworkReachability reachability();
    static void SetReachability(NetworkReachability value);

    static bool isQuitting();
    static void SetIsQuitting(bool value);
    // Asks the current Runtime to quit (quit callbacks, then isQuitting); without one only
    // sets the flag.
    static void Quit();

    static bool isFocused();
    static bool isPaused();

    // Every fact back to its default (Android, not editor, release build, empty folders, 8-byte
    // pointers, frame rate -1, normal loading priority, local-area reachability, not quitting).
    static void ResetToDefaults();

private:
    friend class Runtime;
    static void SetFocused(bool value);
    static void SetPaused(bool value);
};

}  // namespace engine
