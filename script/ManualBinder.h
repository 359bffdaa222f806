#pragma once

namespace engine {
class LuaState;
}

namespace qov {

// Registers what the generated bindings do not: the scripts' own empty global module `qov`.
class ManualBinder {
public:
    static void Register(engine::LuaState& state);
};

}  // namespace qov
