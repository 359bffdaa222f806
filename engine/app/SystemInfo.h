#pragma once

#include <string>
#include <string_view>

namespace engine {

// Device facts and capability queries; each is settable by the host and tests.
class SystemInfo {
public:
    static const std::string& deviceModel();
    static void SetDeviceModel(std::string value);
    static const std::string& deviceName();
    static void SetDeviceName(std::string value);
    static const std::string& deviceUniqueIdentifier();
    static void SetDeviceUniqueIdentifier(std::string value);
    static const std::string& operatingSystem();
    static void SetOperatingSystem(std::string value);
    static const std::string& processorType();
    static void SetProcessorType(std::string value);
    static int processorCount();
    static void SetProcessorCount(int value);
    // Megabytes.
    static int systemMemorySize();
    static void SetSystemMemorySize(int mb);
    static const std::string& graphicsDeviceName();
    static void SetGraphicsDeviceName(std::string value);
    static int graphicsMemorySize();
    static void SetGraphicsMemorySize(int mb);
    static int maxTextureSize();
    static void SetMaxTextureSize(int value);

    // Capability by name ("computeShaders", "instancing", a texture format name, ...);
    // unknown names read as unsupported.
    static bool Supports(std::string_view capability);
    static void SetSupports(std::string_view capability, bool value);

    static void ResetToDefaults();
};

}  // namespace engine
