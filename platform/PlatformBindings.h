#pragma once

namespace engine {
class LuaState;
}

namespace qov {

// The platform services' script-visible classes, registered into every new state.
class PlatformBindings {
public:
    static void Register(engine::LuaState& state);
};

}  // namespace qov
