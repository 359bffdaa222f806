#pragma once

#include <algorithm>

#include "engine/assets/AudioClip.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"

namespace engine {

// Plays a clip from its object. It holds the clip and its settings; playing comes with the
// audio simulation.
class AudioSource : public Behaviour {
    ENGINE_CREATABLE_TYPE(AudioSource, Behaviour, "Engine.AudioSource")

public:
    AudioClip* clip() const { return clip_.Get(); }
    void SetClip(AudioClip* c) { clip_ = Handle<AudioClip>(c); }
    float volume() const { return volume_; }
    void SetVolume(float v) { volume_ = std::clamp(v, 0.0f, 1.0f); }
    float pitch = 1.0f;
    bool loop = false;

    static void DeclareFields(Fields<AudioSource>& f) {
        f.Field("clip", &AudioSource::clip_);
        f.Field("volume", &AudioSource::volume_);
        f.Field("pitch", &AudioSource::pitch);
        f.Field("loop", &AudioSource::loop);
    }

private:
    Handle<AudioClip> clip_;
    float volume_ = 1.0f;
};

}  // namespace engine
