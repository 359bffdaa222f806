#pragma once

#include <vector>

#include "engine/object/Handle.h"
#include "engine/object/Object.h"

namespace engine {

// Post-processing data a forward renderer draws its effects with.
class PostProcessData : public Object {
    ENGINE_CREATABLE_TYPE(PostProcessData, Object, "Engine.PostProcessData")
};

// One renderer of a pipeline; the pipeline's renderers are drawn by index.
class ScriptableRendererData : public Object {
    ENGINE_CREATABLE_TYPE(ScriptableRendererData, Object, "Engine.ScriptableRendererData")
};

class ForwardRendererData : public ScriptableRendererData {
    ENGINE_CREATABLE_TYPE(ForwardRendererData, ScriptableRendererData, "Engine.ForwardRendererData")

public:
    Handle<PostProcessData> postProcessData;
};

// The render pipeline's settings asset: its renderers, the first one the default.
class RenderPipelineAsset : public Object {
    ENGINE_CREATABLE_TYPE(RenderPipelineAsset, Object, "Engine.RenderPipelineAsset")

public:
    std::vector<Handle<ScriptableRendererData>> rendererDataList;
};

}  // namespace engine
