#pragma once

#include "engine/assets/Asset.h"
#include "engine/assets/Texture2D.h"
#include "engine/object/Rect.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector4.h"

namespace engine {

// A rectangle of a texture with its pivot (0..1 of the rectangle) and border (left,
// bottom, right, top, in pixels, for nine-slicing).
class Sprite : public Asset {
    ENGINE_CREATABLE_TYPE(Sprite, Asset, "Engine.Sprite")

public:
    Sprite() = default;
    // Null (and a log line) for a missing texture or a rectangle outside it.
    static Sprite* Create(Texture2D* texture, const Rect& rect, const Vector2& pivot = {0.5f, 0.5f},
                          float pixelsPerUnit = 100.0f, const Vector4& border = {});

    Texture2D* texture() const { return texture_.Get(); }
    const Rect& rect() const { return rect_; }
    const Vector2& pivot() const { return pivot_; }
    const Vector4& border() const { return border_; }
    float pixelsPerUnit() const { return pixelsPerUnit_; }
    int64_t memorySize() const override { return static_cast<int64_t>(sizeof(Sprite)); }
    void ForEachDependency(const std::function<void(Object*)>& fn) const override;

    void Set(Texture2D* texture, const Rect& rect, const Vector2& pivot, float pixelsPerUnit,
             const Vector4& border);

private:
    Handle<Texture2D> texture_;
    Rect rect_;
    Vector2 pivot_{0.5f, 0.5f};
    Vector4 border_;
    float pixelsPerUnit_ = 100.0f;
};

}  // namespace engine
