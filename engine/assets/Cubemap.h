#pragma once

#include "engine/assets/Texture.h"

namespace engine {

// Six square faces of one size, sampled by direction (reflections, skies).
class Cubemap : public Texture {
    ENGINE_CREATABLE_TYPE(Cubemap, Texture, "Engine.Cubemap")

public:
    Cubemap() = default;
    explicit Cubemap(int size) {
        width_ = size;
        height_ = size;
    }
    int64_t memorySize() const override { return int64_t{6} * 4 * width_ * height_; }
};

}  // namespace engine
