#pragma once

#include <string>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"

namespace engine {

// A set of post-processing effect settings, shared by the volumes that use it.
class VolumeProfile : public Asset {
    ENGINE_CREATABLE_TYPE(VolumeProfile, Asset, "Engine.VolumeProfile")

public:
    // Names of the effects the profile turns on.
    std::vector<std::string> components;
};

// Applies a post-processing profile to the cameras inside it (everywhere when global).
class Volume : public Behaviour {
    ENGINE_CREATABLE_TYPE(Volume, Behaviour, "Engine.Volume")

public:
    bool isGlobal = true;
    float weight = 1.0f;
    float priority = 0.0f;
    VolumeProfile* sharedProfile() const { return profile_.Get(); }
    void SetSharedProfile(VolumeProfile* p) { profile_ = Handle<VolumeProfile>(p); }

    static void DeclareFields(Fields<Volume>& f) {
        f.Field("isGlobal", &Volume::isGlobal);
        f.Field("weight", &Volume::weight);
        f.Field("priority", &Volume::priority);
        f.Field("sharedProfile", &Volume::profile_);
    }

private:
    Handle<VolumeProfile> profile_;
};

}  // namespace engine
