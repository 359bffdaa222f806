#pragma once

#include "engine/assets/Texture.h"

namespace engine {

// A texture a camera or a pass draws into. Loaded as an asset it only carries its size:
// drawing into it comes with the render pipeline.
class RenderTexture : public Texture {
    ENGINE_CREATABLE_TYPE(RenderTexture, Texture, "Engine.RenderTexture")

public:
    RenderTexture() = default;
    RenderTexture(int width, int height) {
        width_ = width;
        height_ = height;
    }
    int64_t memorySize() const override { return int64_t{4} * width_ * height_; }
};

}  // namespace engine
