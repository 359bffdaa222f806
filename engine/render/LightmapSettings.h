#pragma once

#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/Texture2D.h"
#include "engine/runtime/ResetRegistry.h"

namespace engine {

// Baked light probes of a scene (positions only here; sampling comes with lighting).
class LightProbes : public Asset {
    ENGINE_CREATABLE_TYPE(LightProbes, Asset, "Engine.LightProbes")

public:
    int count = 0;
};

// One baked lightmap: its colour texture and, for shadow-mask lighting, its mask.
struct LightmapData {
    Handle<Texture2D> lightmapColor;
    Handle<Texture2D> shadowMask;
};

// The scene's baked lighting in use. Main thread.
class LightmapSettings {
public:
    static inline std::vector<LightmapData> lightmaps;
    static inline Handle<LightProbes> lightProbes;

    static void ResetToDefaults() {
        lightmaps.clear();
        lightProbes = {};
    }
};

namespace detail {
// A new runtime starts without baked lighting.
[[maybe_unused]] inline const bool kLightmapSettingsReset =
    ResetRegistry::Add(&LightmapSettings::ResetToDefaults);
}  // namespace detail

}  // namespace engine
