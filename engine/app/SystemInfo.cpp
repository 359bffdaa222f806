/*
 * Answers questions about the device from two in-memory tables: facts, which map a name to a typed
 * value, and a set of supported capability names. The typed accessors and setters reach fixed
 * entries of the fact table directly, while Query and SetFact take a name from the caller, look
 * among the facts first and then treat a "supports..." name as a capability. Both tables are
 * filled with defaults on first use and rebuilt together by ResetToDefaults.
 */
#include "engine/app/SystemInfo.h"

#include <map>
#include <set>
#include <utility>

#include "engine/app/Logger.h"
#include "engine/runtime/ResetRegistry.h"

namespace engine {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = ResetRegistry::Add(&SystemInfo::ResetToDefaults);

constexpr std::string_view kSupportsPrefix = "supports";

using FactMap = std::map<std::string, DeviceFact, std::less<>>;

// What the desktop stand-in reports: a mid-range machine with a software renderer.
FactMap DefaultFacts() {
    // The alternative chosen here fixes each fact's kind, so 256 is an int and -1.0f a float.
    // Texts are wrapped in std::string because a bare literal is a pointer, which older variant
    // rules turn into a bool. An entry read by a typed accessor must stay in this table with the
    // kind that accessor asks for.
    return {
        {"batteryLevel", -1.0f},
        {"batteryStatus", std::string("Unknown")},
        {"constantBufferOffsetAlignment", 256},
        {"copyTextureSupport", std::string("Basic")},
        {"deviceModel", std::string("Desktop")},
        {"deviceName", std::string("qov-device")},
        {"deviceType", std::string("Desktop")},
        {"deviceUniqueIdentifier", std::string("00000000000000000000000000000000")},
        {"graphicsDeviceID", 0},
        {"graphicsDeviceName", std::string("Software Renderer")},
        {"graphicsDeviceType", std::string("Null")},
        {"graphicsDeviceVendor", std::string("qov")},
        {"graphicsDeviceVendorID", 0},
        {"graphicsDeviceVersion", std::string("Software 1.0")},
        {"graphicsMemorySize", 2048},
        {"graphicsMultiThreaded", false},
        {"graphicsShaderLevel", 45},
        {"graphicsUVStartsAtTop", false},
        {"hasDynamicUniformArrayIndexingInFragmentShaders", true},
        {"hasHiddenSurfaceRemovalOnGPU", false},
        {"hasMipMaxLevel", true},
        {"hdrDisplaySupportFlags", std::string("None")},
        {"maxComputeBufferInputsCompute", 8},
        {"maxComputeBufferInputsDomain", 8},
        {"maxComputeBufferInputsFragment", 8},
        {"maxComputeBufferInputsGeometry", 8},
        {"maxComputeBufferInputsHull", 8},
        {"maxComputeBufferInputsVertex", 8},
        {"maxComputeWorkGroupSize", 1024},
        {"maxComputeWorkGroupSizeX", 1024},
        {"maxComputeWorkGroupSizeY", 1024},
        {"maxComputeWorkGroupSizeZ", 64},
        {"maxCubemapSize", 16384},
        {"maxTextureSize", 8192},
        {"npotSupport", std::string("Full")},
        {"operatingSystem", std::string("Linux")},
        {"operatingSystemFamily", std::string("Linux")},
        {"processorCount", 8},
        {"processorFrequency", 2400},
        {"processorType", std::string("x86-64")},
        {"renderingThreadingMode", std::string("Direct")},
        {"supportedRandomWriteTargetCount", 8},
        {"supportedRenderTargetCount", 8},
        {"supportsMultisampledTextures", 1},
        {"supportsTextureWrapMirrorOnce", 1},
        {"systemMemorySize", 8192},
        {"unsupportedIdentifier", std::string("n/a")},
        {"usesLoadStoreActions", false},
        {"usesReversedZBuffer", true},
    };
}

// Names are stored in the form CapabilityOf produces, with a lowercase first letter; names
// starting with a digit stay as they are.
std::set<std::string, std::less<>> DefaultCapabilities() {
    return {"2DArrayTextures", "32bitsIndexBuffer", "3DRenderTextures", "3DTextures",
            "audio",           "computeShaders",    "instancing",       "shadows"};
}

struct State {
    // std::less<> lets both tables be searched with a string_view, without building a std::string
    // for each lookup.
    FactMap facts = DefaultFacts();
    std::set<std::string, std::less<>> supported = DefaultCapabilities();
};

State& S() {
    static State s;
    return s;
}

// Typed facts are in the default table and keep their kind (SetFact refuses a change).
const std::string& Text(std::string_view name) {
    // The result of find is used unchecked, so `name` must be a default fact; a fact of another
    // kind would make std::get throw. The returned reference points into the table: it shows later
    // changes to the same fact and must not be kept across ResetToDefaults, which replaces the
    // entries.
    return std::get<std::string>(S().facts.find(name)->second);
}
int Int(std::string_view name) {
    return std::get<int>(S().facts.find(name)->second);
}
void Put(std::string_view name, DeviceFact value) {
    // Skips the kind check that SetFact makes, so callers must pass the kind the default table
    // uses. The setters below do so through their parameter types.
    S().facts.find(name)->second = std::move(value);
}

// "supportsInstancing" -> "instancing"; "" when `name` is no such flag.
std::string CapabilityOf(std::string_view name) {
    // The bare word "supports" is refused here too, which guarantees that `rest` has a first
    // character to look at. "supports3DTextures" gives "3DTextures", since only A to Z is lowered.
    if (name.size() <= kSupportsPrefix.size() ||
        name.substr(0, kSupportsPrefix.size()) != kSupportsPrefix) {
        return {};
    }
    std::string rest(name.substr(kSupportsPrefix.size()));
    if (rest[0] >= 'A' && rest[0] <= 'Z') {
        rest[0] = static_cast<char>(rest[0] - 'A' + 'a');
    }
    return rest;
}

}  // namespace

// The accessors from here to maxTextureSize share one pattern: the getter reads the fact of the
// same name and the setter overwrites it, so a value set here is also what Query returns. Numbers
// are stored without a range check.
const std::string& SystemInfo::deviceModel() {
    return Text("deviceModel");
}
void SystemInfo::SetDeviceModel(std::string value) {
    Put("deviceModel", std::move(value));
}
const std::string& SystemInfo::deviceName() {
    return Text("deviceName");
}
void SystemInfo::SetDeviceName(std::string value) {
    Put("deviceName", std::move(value));
}
const std::string& SystemInfo::deviceUniqueIdentifier() {
    return Text("deviceUniqueIdentifier");
}
void SystemInfo::SetDeviceUniqueIdentifier(std::string value) {
    Put("deviceUniqueIdentifier", std::move(value));
}
const std::string& SystemInfo::operatingSystem() {
    return Text("operatingSystem");
}
void SystemInfo::SetOperatingSystem(std::string value) {
    Put("operatingSystem", std::move(value));
}
const std::string& SystemInfo::processorType() {
    return Text("processorType");
}
void SystemInfo::SetProcessorType(std::string value) {
    Put("processorType", std::move(value));
}
int SystemInfo::processorCount() {
    return Int("processorCount");
}
void SystemInfo::SetProcessorCount(int value) {
    Put("processorCount", value);
}
int SystemInfo::processorFrequency() {
    return Int("processorFrequency");
}
void SystemInfo::SetProcessorFrequency(int mhz) {
    Put("processorFrequency", mhz);
}
int SystemInfo::systemMemorySize() {
    return Int("systemMemorySize");
}
void SystemInfo::SetSystemMemorySize(int mb) {
    Put("systemMemorySize", mb);
}
const std::string& SystemInfo::graphicsDeviceName() {
    return Text("graphicsDeviceName");
}
void SystemInfo::SetGraphicsDeviceName(std::string value) {
    Put("graphicsDeviceName", std::move(value));
}
const std::string& SystemInfo::graphicsDeviceVersion() {
    return Text("graphicsDeviceVersion");
}
void SystemInfo::SetGraphicsDeviceVersion(std::string value) {
    Put("graphicsDeviceVersion", std::move(value));
}
int SystemInfo::graphicsMemorySize() {
    return Int("graphicsMemorySize");
}
void SystemInfo::SetGraphicsMemorySize(int mb) {
    Put("graphicsMemorySize", mb);
}
int SystemInfo::graphicsShaderLevel() {
    return Int("graphicsShaderLevel");
}
void SystemInfo::SetGraphicsShaderLevel(int value) {
    Put("graphicsShaderLevel", value);
}
int SystemInfo::maxTextureSize() {
    return Int("maxTextureSize");
}
void SystemInfo::SetMaxTextureSize(int value) {
    Put("maxTextureSize", value);
}

bool SystemInfo::Supports(std::string_view capability) {
    return S().supported.count(capability) > 0;
}
void SystemInfo::SetSupports(std::string_view capability, bool value) {
    auto& s = S().supported;
    // Adding a name twice or removing an absent one changes nothing. Removal goes through find
    // because erase by key would need a std::string.
    if (value) {
        s.emplace(capability);
    } else if (auto it = s.find(capability); it != s.end()) {
        s.erase(it);
    }
}

std::optional<DeviceFact> SystemInfo::Query(std::string_view name) {
    // A fact wins over a capability of the same name. "supportsMultisampledTextures" is in the
    // fact table, so it answers with the int 1 and the capability set is not consulted.
    if (auto it = S().facts.find(name); it != S().facts.end()) {
        return it->second;
    }
    std::string capability = CapabilityOf(name);
    if (!capability.empty()) {
        // An unlisted capability answers false, not nullopt, so every name with text after
        // "supports" gets an answer.
        return DeviceFact(Supports(capability));
    }
    return std::nullopt;
}

bool SystemInfo::SetFact(std::string_view name, DeviceFact value) {
    if (auto it = S().facts.find(name); it != S().facts.end()) {
        // The index tells which alternative is held. For "processorCount", an int at index 1, the
        // float 4.0f has index 2 and is refused; without this the Int accessor would throw on its
        // next read.
        if (it->second.index() != value.index()) {
            Logger::LogError("SystemInfo: " + std::string(name) + " keeps its kind; value refused");
            return false;
        }
        it->second = std::move(value);
        return true;
    }
    std::string capability = CapabilityOf(name);
    if (!capability.empty()) {
        // Only a bool can switch a capability: the int 1 is refused here, although some facts with
        // a "supports" name hold ints.
        if (const bool* flag = std::get_if<bool>(&value)) {
            SetSupports(capability, *flag);
            return true;
        }
        Logger::LogError("SystemInfo: " + std::string(name) + " is a flag; value refused");
        return false;
    }
    // A name not known so far becomes a new fact, and its first value fixes its kind for later
    // calls until ResetToDefaults drops it.
    S().facts.emplace(std::string(name), std::move(value));
    return true;
}

void SystemInfo::ResetToDefaults() {
    // Replaces both tables, so added facts and switched capabilities are gone, and references
    // handed out by the text accessors no longer hold.
    S() = State{};
}

}  // namespace engine
