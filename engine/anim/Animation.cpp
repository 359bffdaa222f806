/*
 * Keeps clips in a flat list searched by name; AddClip replaces in place, so a name occurs at most
 * once and the first match is the only one.
 */
#include "engine/anim/Animation.h"

#include <algorithm>

namespace engine {

void Animation::AddClip(AnimationClip* clip, std::string_view name) {
    if (!clip) {
        return;
    }
    for (Entry& e : clips_) {
        if (e.name == name) {
            e.clip = Handle<AnimationClip>(clip);
            return;
        }
    }
    clips_.push_back({std::string(name), Handle<AnimationClip>(clip)});
}

void Animation::RemoveClip(std::string_view name) {
    std::erase_if(clips_, [name](const Entry& e) { return e.name == name; });
}

AnimationClip* Animation::GetClip(std::string_view name) const {
    for (const Entry& e : clips_) {
        if (e.name == name) {
            return e.clip.Get();
        }
    }
    return nullptr;
}

// Counts live handles, not entries: an entry whose clip is gone stays listed but uncounted.
int Animation::GetClipCount() const {
    return static_cast<int>(
        std::count_if(clips_.begin(), clips_.end(), [](const Entry& e) { return e.clip; }));
}

}  // namespace engine
