#pragma once

#include "engine/assets/Asset.h"

namespace engine {

// Keyframed animation of an object's hierarchy. Here it carries its timing; sampling the
// curves comes with the animation system.
class AnimationClip : public Asset {
    ENGINE_CREATABLE_TYPE(AnimationClip, Asset, "Engine.AnimationClip")

public:
    float length = 0.0f;  // seconds
    float frameRate = 30.0f;
    // Playable by the legacy animation component.
    bool legacy = true;
};

}  // namespace engine
