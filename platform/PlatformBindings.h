#pragma once

namespace engine {
class LuaState;
}

namespace qov {

// The platform services' script-visible classes, registered into every new state.
class PlatformBindings {
public:
    static void Register(engine::LuaState& state);

    // The bridge and its catalogue.
    static void RegisterQOVSDK(engine::LuaState& state);
    // LocalNotification and QOVNotification.
    static void RegisterNotifications(engine::LuaState& state);
};

}  // namespace qov
