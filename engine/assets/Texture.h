#pragma once

#include "engine/assets/Asset.h"

namespace engine {

// Pixel layouts, numbered as the engine's texture formats.
enum class TextureFormat : int { Alpha8 = 1, RGB24 = 3, RGBA32 = 4, ARGB32 = 5 };

// 0 for a value that is no format.
int BytesPerPixel(TextureFormat format);

// Base of every texture kind (2D textures here; render textures and cube maps elsewhere).
// Asset keys name every kind by this type.
class Texture : public Asset {
    ENGINE_TYPE(Texture, Asset, "Engine.Texture")

public:
    int width() const { return width_; }
    int height() const { return height_; }

protected:
    int width_ = 0;
    int height_ = 0;
};

}  // namespace engine
