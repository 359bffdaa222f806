#pragma once

namespace engine {

class LuaBinder;

// The UI toolkit's script-visible classes: rects, widgets, panels, draw calls, the root,
// labels, fonts and the text layer, sprites, atlases, textures, sprite animations and the
// tools. Registered by EngineBindings after the engine's base types.
class UIToolkitBindings {
public:
    static void Register(LuaBinder& b);
};

}  // namespace engine
