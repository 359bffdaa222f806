#pragma once

namespace engine {

class LuaState;

// The UI toolkit's input and behaviour classes for scripts: the UI camera, colliders, event
// listeners, click sounds, buttons, toggles, progress bars and sliders, text inputs, scroll
// views, grids, tables, wrap contents, tweens and spring panels, and `EventDelegate` for the
// toolkit's event lists. Registered by EngineBindings after the engine's own classes.
// Widget, panel and rect references cross as components until those classes are bound.
class UIInputBindings {
public:
    static void Register(LuaState& state);
};

}  // namespace engine
