#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/anim/AnimationClip.h"
#include "engine/object/Behaviour.h"

namespace engine {

// The legacy animation component: clips by name. It holds the clips it is given; playing
// them comes with the animation system.
class Animation : public Behaviour {
    ENGINE_CREATABLE_TYPE(Animation, Behaviour, "Engine.Animation")

public:
    // Adds or replaces the clip under `name`; a null clip is ignored.
    void AddClip(AnimationClip* clip, std::string_view name);
    void RemoveClip(std::string_view name);
    // Null when no live clip has that name.
    AnimationClip* GetClip(std::string_view name) const;
    int GetClipCount() const;

private:
    struct Entry {
        std::string name;
        Handle<AnimationClip> clip;
    };
    std::vector<Entry> clips_;
};

}  // namespace engine
