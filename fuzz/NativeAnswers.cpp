#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/app/Logger.h"
#include "engine/native/NativeBridge.h"

// The --native file: answers, failing methods and scripted replies, then calls that use them.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        engine::Logger::SetConsoleEcho(false);
        return true;
    }();
    (void)quiet;
    engine::NativeBridge bridge;
    if (bridge.LoadAnswersJson(std::string(reinterpret_cast<const char*>(data), size))) {
        (void)bridge.TryCall("getPingRes2", {std::string("host"), true});
        (void)bridge.CallInt("getAppMaxWidth");
        (void)bridge.CallString("getSdkResult", {std::string("devideGroups"), std::string("")});
    }
    return 0;
}
