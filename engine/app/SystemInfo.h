#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

// One device fact: a number, a flag, or a text (names, versions and enumeration names).
using DeviceFact = std::variant<bool, int, float, std::string>;

// Device facts and capability queries; each is settable by the host and tests. The named
// queries ("batteryLevel", "graphicsDeviceType", "maxComputeWorkGroupSizeX", ...) answer
// with the fact's own kind; the typed accessors read the same facts.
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
    // MHz.
    static int processorFrequency();
    static void SetProcessorFrequency(int mhz);
    // Megabytes.
    static int systemMemorySize();
    static void SetSystemMemorySize(int mb);
    static const std::string& graphicsDeviceName();
    static void SetGraphicsDeviceName(std::string value);
    static const std::string& graphicsDeviceVersion();
    static void SetGraphicsDeviceVersion(std::string value);
    static int graphicsMemorySize();
    static void SetGraphicsMemorySize(int mb);
    // 45 means shader model 4.5.
    static int graphicsShaderLevel();
    static void SetGraphicsShaderLevel(int value);
    static int maxTextureSize();
    static void SetMaxTextureSize(int value);

    // Capability by name ("computeShaders", "instancing", a texture format name such as
    // "ASTC_4x4", ...); unknown names read as unsupported.
    static bool Supports(std::string_view capability);
    static void SetSupports(std::string_view capability, bool value);

    // The fact named `name`; a "supports..." flag that is no fact of its own reads the
    // capability named by the rest with its first letter lowered ("supportsInstancing" is
    // Supports("instancing")). nullopt for an unknown name.
    static std::optional<DeviceFact> Query(std::string_view name);
    // Sets a fact; a known fact keeps its kind, so a value of another kind is refused
    // (false and a log line). A "supports..." flag sets the capability as above.
    static bool SetFact(std::string_view name, DeviceFact value);

    static void ResetToDefaults();
};

}  // namespace engine
