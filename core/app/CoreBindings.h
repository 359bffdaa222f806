#pragma once

namespace engine {
class LuaState;
}

namespace qov {

// The application core's script-visible classes, registered into every new state.
class CoreBindings {
public:
    static void Register(engine::LuaState& state);
};

}  // namespace qov
