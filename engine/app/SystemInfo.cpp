#include "engine/app/SystemInfo.h"

#include <set>

namespace engine {

namespace {
struct Facts {
    std::string deviceModel = "Desktop";
    std::string deviceName = "qov-device";
    std::string deviceUniqueIdentifier = "00000000000000000000000000000000";
    std::string operatingSystem = "Linux";
    std::string processorType = "x86-64";
    int processorCount = 8;
    int systemMemorySize = 8192;
    std::string graphicsDeviceName = "Software Renderer";
    int graphicsMemorySize = 2048;
    int maxTextureSize = 8192;
    std::set<std::string, std::less<>> supported = {"computeShaders", "instancing"};
};
Facts& State() {
    static Facts f;
    return f;
}
}  // namespace

const std::string& SystemInfo::deviceModel() {
    return State().deviceModel;
}
void SystemInfo::SetDeviceModel(std::string value) {
    State().deviceModel = std::move(value);
}
const std::string& SystemInfo::deviceName() {
    return State().deviceName;
}
void SystemInfo::SetDeviceName(std::string value) {
    State().deviceName = std::move(value);
}
const std::string& SystemInfo::deviceUniqueIdentifier() {
    return State().deviceUniqueIdentifier;
}
void SystemInfo::SetDeviceUniqueIdentifier(std::string value) {
    State().deviceUniqueIdentifier = std::move(value);
}
const std::string& SystemInfo::operatingSystem() {
    return State().operatingSystem;
}
void SystemInfo::SetOperatingSystem(std::string value) {
    State().operatingSystem = std::move(value);
}
const std::string& SystemInfo::processorType() {
    return State().processorType;
}
void SystemInfo::SetProcessorType(std::string value) {
    State().processorType = std::move(value);
}
int SystemInfo::processorCount() {
    return State().processorCount;
}
void SystemInfo::SetProcessorCount(int value) {
    State().processorCount = value;
}
int SystemInfo::systemMemorySize() {
    return State().systemMemorySize;
}
void SystemInfo::SetSystemMemorySize(int mb) {
    State().systemMemorySize = mb;
}
const std::string& SystemInfo::graphicsDeviceName() {
    return State().graphicsDeviceName;
}
void SystemInfo::SetGraphicsDeviceName(std::string value) {
    State().graphicsDeviceName = std::move(value);
}
int SystemInfo::graphicsMemorySize() {
    return State().graphicsMemorySize;
}
void SystemInfo::SetGraphicsMemorySize(int mb) {
    State().graphicsMemorySize = mb;
}
int SystemInfo::maxTextureSize() {
    return State().maxTextureSize;
}
void SystemInfo::SetMaxTextureSize(int value) {
    State().maxTextureSize = value;
}
bool SystemInfo::Supports(std::string_view capability) {
    return State().supported.count(capability) > 0;
}
void SystemInfo::SetSupports(std::string_view capability, bool value) {
    auto& s = State().supported;
    if (value) {
        s.emplace(capability);
    } else if (auto it = s.find(capability); it != s.end()) {
        s.erase(it);
    }
}
void SystemInfo::ResetToDefaults() {
    State() = Facts{};
}

}  // namespace engine
