#pragma once

namespace engine {

class LuaState;

// The engine's own script-visible types: scene objects and their components, the clock,
// application and device facts, input, preferences, random numbers, the log, cameras and
// labels, and the UI toolkit's input classes (UIInputBindings). Registered into every new
// state before the framework's classes, which derive from these.
class EngineBindings {
public:
    static void Register(LuaState& state);
};

}  // namespace engine
