#pragma once

#include <string>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"

namespace engine {

class UISprite;

// Plays the sprites of an atlas whose names start with `namePrefix` (in name order) on the
// sprite of the same object, `framesPerSecond` of them a second on the game clock.
class UISpriteAnimation : public Behaviour {
    ENGINE_CREATABLE_TYPE(UISpriteAnimation, Behaviour, "Engine.UISpriteAnimation")

public:
    int framesPerSecond = 30;
    std::string namePrefix;
    bool loop = true;
    // Each frame makes the sprite pixel-perfect.
    bool snap = true;

    bool isPlaying() const { return active_; }
    int frames() const { return static_cast<int>(names_.size()); }
    int frameIndex() const { return index_; }
    void Play() { active_ = true; }
    void Pause() { active_ = false; }
    // Back to the first frame (shown at once).
    void ResetToBeginning();
    // Reads the frame names again (after the prefix or the atlas changed).
    void RebuildSpriteList();

    static void DeclareFields(Fields<UISpriteAnimation>& f) {
        f.Field("framesPerSecond", &UISpriteAnimation::framesPerSecond);
        f.Field("namePrefix", &UISpriteAnimation::namePrefix);
        f.Field("loop", &UISpriteAnimation::loop);
        f.Field("snap", &UISpriteAnimation::snap);
    }

protected:
    void OnStart() override;
    void OnFrame() override;

private:
    void Show();

    std::vector<std::string> names_;
    float delta_ = 0.0f;
    int index_ = 0;
    bool active_ = true;
};

}  // namespace engine
