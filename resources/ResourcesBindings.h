#pragma once

namespace engine {
class LuaState;
}

namespace qov {

// The resource system's script-visible classes, registered into every new state.
class ResourcesBindings {
public:
    static void Register(engine::LuaState& state);
};

}  // namespace qov
