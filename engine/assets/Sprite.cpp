/*
 * Creates sprites, which pair a texture handle with a rectangle and its drawing settings. Create
 * checks the input and then hands it to Set, which stores it unchecked. ForEachDependency reports
 * the texture, if it still exists.
 */
#include "engine/assets/Sprite.h"

#include <cmath>

#include "engine/app/Logger.h"

namespace engine {

Sprite* Sprite::Create(Texture2D* texture, const Rect& rect, const Vector2& pivot,
                       float pixelsPerUnit, const Vector4& border) {
    if (!texture) {
        Logger::LogError("Sprite.Create: no texture");
        return nullptr;
    }
    // The far edges may touch the texture's size: on a texture 64 wide, an xMax of 64 passes and
    // 65 fails. A NaN in x, y, width or height also fails, because its comparisons are false.
    const bool inside = rect.x >= 0 && rect.y >= 0 && rect.width >= 0 && rect.height >= 0 &&
                        rect.xMax() <= static_cast<float>(texture->width()) &&
                        rect.yMax() <= static_cast<float>(texture->height());
    // The finite check is needed because neither NaN nor positive infinity is caught by the <= 0
    // test.
    if (!inside || !std::isfinite(pixelsPerUnit) || pixelsPerUnit <= 0) {
        Logger::LogError("Sprite.Create: the rectangle lies outside \"" + texture->name() +
                         "\" or the pixels per unit are not positive");
        return nullptr;
    }
    auto* s = NewObject<Sprite>();
    if (s) {
        s->Set(texture, rect, pivot, pixelsPerUnit, border);
    }
    return s;
}

void Sprite::Set(Texture2D* texture, const Rect& rect, const Vector2& pivot, float pixelsPerUnit,
                 const Vector4& border) {
    texture_ = Handle<Texture2D>(texture);
    rect_ = rect;
    pivot_ = pivot;
    pixelsPerUnit_ = pixelsPerUnit;
    border_ = border;
}

void Sprite::ForEachDependency(const std::function<void(Object*)>& fn) const {
    if (Texture2D* t = texture_.Get()) {
        fn(t);
    }
}

}  // namespace engine
