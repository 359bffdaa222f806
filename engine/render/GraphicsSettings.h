#pragma once

#include "engine/object/Handle.h"
#include "engine/render/RenderPipelineAsset.h"

namespace engine {

// The project-wide render pipeline in use. Main thread.
class GraphicsSettings {
public:
    static inline Handle<RenderPipelineAsset> renderPipelineAsset;
};

// The current quality level's render pipeline, which overrides the project-wide one.
class QualitySettings {
public:
    static inline Handle<RenderPipelineAsset> renderPipeline;
};

}  // namespace engine
