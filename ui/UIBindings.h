#pragma once

namespace engine {
class LuaState;
}

namespace qov {

// The boot interface and text subsystem's script-visible classes, registered into every
// new state.
class UIBindings {
public:
    static void Register(engine::LuaState& state);
};

}  // namespace qov
