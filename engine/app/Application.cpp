/*
 * Keeps the process-wide facts in one static struct that plain getters and setters read and write
 * without a lock, which is why they belong to the main thread. The quit flag lives apart as an
 * atomic that other threads can read. ResetToDefaults restores both, and registering it during
 * static initialization lets a new runtime start from the defaults.
 */
#include "engine/app/Application.h"

#include <atomic>

#include "engine/app/Logger.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Runtime.h"

namespace engine {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = ResetRegistry::Add(&Application::ResetToDefaults);

// The initializers here are the defaults that a reset restores, so a new field needs its default
// written here and nothing more.
struct AppFacts {
    Platform platform = Platform::Android;
    bool isEditor = false;
    bool isDevelopmentBuild = false;
    std::string version;
    std::string identifier;
    std::string productName;
    std::string dataPath;
    std::string persistentDataPath;
    std::string packagePath;
    std::string cachePath;
    int pointerSize = static_cast<int>(sizeof(void*));
    int targetFrameRate = -1;
    ThreadPriority backgroundLoadingPriority = ThreadPriority::Normal;
    NetworkReachability reachability = NetworkReachability::LocalArea;
    bool focused = true;
    bool paused = false;
};

// Built on first use, so a static initializer in another source file can already call Application.
AppFacts& Facts() {
    static AppFacts facts;
    return facts;
}

// Kept out of AppFacts because an atomic cannot be copy-assigned, and the reset assigns the whole
// struct.
std::atomic<bool> g_quitting{false};

}  // namespace

Platform Application::platform() {
    return Facts().platform;
}
void Application::SetPlatform(Platform p) {
    Facts().platform = p;
}
bool Application::isEditor() {
    return Facts().isEditor;
}
void Application::SetIsEditor(bool value) {
    Facts().isEditor = value;
}
bool Application::isDevelopmentBuild() {
    return Facts().isDevelopmentBuild;
}
void Application::SetIsDevelopmentBuild(bool value) {
    Facts().isDevelopmentBuild = value;
}
// Goes by the platform alone and ignores isEditor: Android with isEditor set still counts as
// mobile.
bool Application::isMobilePlatform() {
    const Platform p = Facts().platform;
    return p == Platform::Android || p == Platform::IOSPlayer;
}

// Without a default case the compiler can warn when a new enumerator has no name here; the final
// return covers values cast from outside the enum.
std::string Application::platformName() {
    switch (Facts().platform) {
        case Platform::Android:
            return "Android";
        case Platform::IOSPlayer:
            return "IOSPlayer";
        case Platform::WindowsPlayer:
            return "WindowsPlayer";
        case Platform::MacPlayer:
            return "MacPlayer";
        case Platform::WindowsEditor:
            return "WindowsEditor";
        case Platform::MacEditor:
            return "MacEditor";
        case Platform::LinuxPlayer:
            return "LinuxPlayer";
    }
    return "Unknown";
}

// Like the other string getters, returns a reference to the stored string, so a later set or reset
// changes what the caller sees; copy it to keep the old value.
const std::string& Application::version() {
    return Facts().version;
}
void Application::SetVersion(std::string value) {
    Facts().version = std::move(value);
}
const std::string& Application::identifier() {
    return Facts().identifier;
}
void Application::SetIdentifier(std::string value) {
    Facts().identifier = std::move(value);
}
const std::string& Application::productName() {
    return Facts().productName;
}
void Application::SetProductName(std::string value) {
    Facts().productName = std::move(value);
}
const std::string& Application::dataPath() {
    return Facts().dataPath;
}
void Application::SetDataPath(std::string value) {
    Facts().dataPath = std::move(value);
}
const std::string& Application::persistentDataPath() {
    return Facts().persistentDataPath;
}
void Application::SetPersistentDataPath(std::string value) {
    Facts().persistentDataPath = std::move(value);
}
const std::string& Application::packagePath() {
    return Facts().packagePath;
}
void Application::SetPackagePath(std::string value) {
    Facts().packagePath = std::move(value);
}
const std::string& Application::cachePath() {
    return Facts().cachePath;
}
void Application::SetCachePath(std::string value) {
    Facts().cachePath = std::move(value);
}

int Application::pointerSize() {
    return Facts().pointerSize;
}
// A refused value is logged and the previous one stays: after 4, a call with 16 still leaves 4.
void Application::SetPointerSize(int bytes) {
    if (bytes != 4 && bytes != 8) {
        Logger::LogError("Application: pointer size must be 4 or 8, got " + std::to_string(bytes));
        return;
    }
    Facts().pointerSize = bytes;
}

ThreadPriority Application::backgroundLoadingPriority() {
    return Facts().backgroundLoadingPriority;
}
void Application::SetBackgroundLoadingPriority(ThreadPriority value) {
    Facts().backgroundLoadingPriority = value;
}

int Application::targetFrameRate() {
    return Facts().targetFrameRate;
}
void Application::SetTargetFrameRate(int fps) {
    Facts().targetFrameRate = fps;
}

NetworkReachability Application::reachability() {
    return Facts().reachability;
}
void Application::SetReachability(NetworkReachability value) {
    Facts().reachability = value;
}

// Acquire pairs with the release in SetIsQuitting: a thread that reads true also sees what the
// setting thread wrote before it.
bool Application::isQuitting() {
    return g_quitting.load(std::memory_order_acquire);
}
void Application::SetIsQuitting(bool value) {
    g_quitting.store(value, std::memory_order_release);
}
// With a runtime the flag is left to its Quit; setting it here first would let quit callbacks see
// isQuitting already true.
void Application::Quit() {
    if (Runtime* rt = Runtime::Current()) {
        rt->Quit();
    } else {
        SetIsQuitting(true);
    }
}

bool Application::isFocused() {
    return Facts().focused;
}
bool Application::isPaused() {
    return Facts().paused;
}
void Application::SetFocused(bool value) {
    Facts().focused = value;
}
void Application::SetPaused(bool value) {
    Facts().paused = value;
}

// References handed out by the string getters stay valid and read as empty afterwards.
void Application::ResetToDefaults() {
    Facts() = AppFacts{};
    SetIsQuitting(false);
}

}  // namespace engine
