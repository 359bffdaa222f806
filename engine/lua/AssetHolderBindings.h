#pragma once

namespace engine {

class LuaBinder;

// Scripts' view of the components and assets that hold what the resource side attaches:
// renderers, mesh filters, lights, volumes, animation, animators, audio sources, and the
// render-texture, cube-map, clip, controller, profile and variant assets.
class AssetHolderBindings {
public:
    static void Register(LuaBinder& b);
};

}  // namespace engine
