#pragma once

namespace engine {
class LuaState;
}

namespace qov {

// The script host's script-visible classes, registered into every new state.
class ScriptBindings {
public:
    static void Register(engine::LuaState& state);
};

}  // namespace qov
