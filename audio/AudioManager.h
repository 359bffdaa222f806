#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/PublishedInstance.h"

namespace qov {

// The audio service, on a persistent "AudioController" object made on first use.
class AudioManager : public engine::Behaviour, public engine::PublishedInstance<AudioManager> {
public:
    static AudioManager* Instance();

    // Builds the sound-effect sources.
    void LoadSFXObj();
    static void Reset();

protected:
    void OnDestroy() override;
};

}  // namespace qov
