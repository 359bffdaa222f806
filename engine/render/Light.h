#pragma once

#include "engine/object/Behaviour.h"
#include "engine/object/Color.h"

namespace engine {

enum class LightType { Spot = 0, Directional = 1, Point = 2 };
enum class LightmapBakeType { Realtime = 4, Baked = 2, Mixed = 1 };
enum class MixedLightingMode { IndirectOnly = 0, Subtractive = 1, Shadowmask = 2 };

// How a light's contribution was baked, as the lighting reads it.
struct LightBakingOutput {
    int probeOcclusionLightIndex = -1;
    int occlusionMaskChannel = -1;
    LightmapBakeType lightmapBakeType = LightmapBakeType::Realtime;
    MixedLightingMode mixedLightingMode = MixedLightingMode::IndirectOnly;
    bool isBaked = false;
};

// A light source. It holds its settings; lighting comes with the render pipeline.
class Light : public Behaviour {
    ENGINE_CREATABLE_TYPE(Light, Behaviour, "Engine.Light")

public:
    LightType type = LightType::Directional;
    Color color{1.0f, 1.0f, 1.0f, 1.0f};
    float intensity = 1.0f;
    LightBakingOutput bakingOutput;
};

}  // namespace engine
