#pragma once

#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/assets/Asset.h"

namespace engine {

// An animator's state machine as an asset: here the clips its states play.
class RuntimeAnimatorController : public Asset {
    ENGINE_CREATABLE_TYPE(RuntimeAnimatorController, Asset, "Engine.RuntimeAnimatorController")

public:
    std::vector<Handle<AnimationClip>> animationClips;
};

}  // namespace engine
