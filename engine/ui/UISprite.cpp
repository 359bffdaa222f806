/*
 * Draws one named sprite of an atlas. The atlas and the name together pick the sprite data through
 * GetAtlasSprite, and the border, padding, texture rectangles and pixel-perfect size derive from
 * that lookup. Sprite data is in texture pixels and pixelSize turns it into widget units. Without
 * sprite data the border is zero, the dimensions are the plain widget's and nothing is filled.
 */
#include "engine/ui/UISprite.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/UIHooks.h"

namespace engine {

void UISprite::SetAtlas(UIAtlas* atlas) {
    if (atlas == atlas_.Get()) {
        return;
    }
    atlas_ = Handle<UIAtlas>(atlas);
    if (spriteName_.empty() && atlas && !atlas->sprites.empty()) {
        // Written straight to the field, so this default choice does not go through SetSpriteName
        // and sends no content notice.
        spriteName_ = atlas->sprites.front().name;
    }
    MarkAsChanged();
    Rejoin();
}

void UISprite::SetSpriteName(std::string_view name) {
    // Compared before the notice and the assignment, because a repeated name can still need the
    // notice although it marks nothing as changed.
    const bool changed = name != spriteName_;
    // A non-empty name with an atlas present (changed or not), or a name cleared, is a
    // direct setting that wins over a pending load.
    if ((!name.empty() && atlas_) || (name.empty() && changed)) {
        UIHooks::NotifyContentSet(this, UIContentKind::SpriteName);
    }
    if (changed) {
        spriteName_ = std::string(name);
        MarkAsChanged();
    }
}

// The result points into the atlas's sprite list, so it must not be kept across a change of that
// list.
const UISpriteData* UISprite::GetAtlasSprite() const {
    const UIAtlas* a = atlas_.Get();
    if (!a || spriteName_.empty()) {
        return nullptr;
    }
    // The index found last time, checked against the current list (it may have changed).
    if (cachedIndex_ < a->sprites.size() && a->sprites[cachedIndex_].name == spriteName_) {
        return &a->sprites[cachedIndex_];
    }
    const UISpriteData* s = a->GetSprite(spriteName_);
    if (s) {
        // The subtraction relies on GetSprite returning an element of this same list. The index
        // starts at SIZE_MAX, which fails the range check above until a first lookup succeeds.
        cachedIndex_ = static_cast<size_t>(s - a->sprites.data());
    }
    return s;
}

Material* UISprite::material() const {
    // A material set on the widget itself wins over the atlas's.
    if (Material* m = UIWidget::material()) {
        return m;
    }
    const UIAtlas* a = atlas_.Get();
    return a ? a->material.Get() : nullptr;
}

float UISprite::pixelSize() const {
    const UIAtlas* a = atlas_.Get();
    return a && a->pixelSize > 0 ? a->pixelSize : 1.0f;
}

Vector4 UISprite::border() const {
    const UISpriteData* s = GetAtlasSprite();
    if (!s) {
        return {};
    }
    // Order is left, bottom, right, top, still in texture pixels; OnFill applies pixelSize.
    return {static_cast<float>(s->borderLeft), static_cast<float>(s->borderBottom),
            static_cast<float>(s->borderRight), static_cast<float>(s->borderTop)};
}

Vector4 UISprite::drawingDimensions() const {
    Vector4 v = UIWidget::drawingDimensions();
    const UISpriteData* s = GetAtlasSprite();
    if (!s || !s->hasPadding()) {
        return v;
    }
    const float ps = pixelSize();
    float pl = static_cast<float>(s->paddingLeft) * ps;
    float pb = static_cast<float>(s->paddingBottom) * ps;
    float pr = static_cast<float>(s->paddingRight) * ps;
    float pt = static_cast<float>(s->paddingTop) * ps;
    if (type_ == Type::Simple || type_ == Type::Filled) {
        // Padding scales with the widget: it is part of the sprite's full size.
        const float fw = static_cast<float>(s->width + s->paddingLeft + s->paddingRight) * ps;
        const float fh = static_cast<float>(s->height + s->paddingTop + s->paddingBottom) * ps;
        // A sprite 80 wide with 10 of padding on both sides has a full width of 100; on a widget
        // 200 wide kx is 2, the paddings become 20 and the sprite is drawn 160 wide. A full size
        // of zero gives a factor of 0 instead of a division by zero.
        const float kx = fw > 0 ? static_cast<float>(width()) / fw : 0.0f;
        const float ky = fh > 0 ? static_cast<float>(height()) / fh : 0.0f;
        pl *= kx;
        pr *= kx;
        pb *= ky;
        pt *= ky;
    }
    return {v.x + pl, v.y + pb, v.z - pr, v.w - pt};
}

void UISprite::OnFill(UIGeometry& g) {
    const UISpriteData* s = GetAtlasSprite();
    const Texture* tex = mainTexture();
    if (!s || !tex || tex->width() <= 0 || tex->height() <= 0) {
        return;
    }
    const float tw = static_cast<float>(tex->width());
    const float th = static_cast<float>(tex->height());
    const Rect outer(static_cast<float>(s->x) / tw, static_cast<float>(s->y) / th,
                     static_cast<float>(s->width) / tw, static_cast<float>(s->height) / th);
    const float il = static_cast<float>(s->x + s->borderLeft);
    const float ib = static_cast<float>(s->y + s->borderBottom);
    // Borders that together exceed the sprite leave a centre of zero size, not a negative one.
    // With x 64, width 32 and side borders of 4 on a texture 256 wide, outer covers 64 to 96 and
    // inner 68 to 92, both divided by 256.
    const float iw = static_cast<float>(std::max(0, s->width - s->borderLeft - s->borderRight));
    const float ih = static_cast<float>(std::max(0, s->height - s->borderBottom - s->borderTop));
    const Rect inner(il / tw, ib / th, iw / tw, ih / th);
    const float ps = pixelSize();
    const Vector4 b = border();
    Fill(g, drawingDimensions(), outer, inner, {b.x * ps, b.y * ps, b.z * ps, b.w * ps},
         {iw * ps, ih * ps});
}

void UISprite::MakePixelPerfect() {
    const UISpriteData* s = GetAtlasSprite();
    if (s && (type_ == Type::Simple || type_ == Type::Filled)) {
        const float ps = pixelSize();
        const int w = static_cast<int>(
            std::lround(static_cast<float>(s->width + s->paddingLeft + s->paddingRight) * ps));
        const int h = static_cast<int>(
            std::lround(static_cast<float>(s->height + s->paddingTop + s->paddingBottom) * ps));
        // The size is set before the base class call, so that the snapping there works on the
        // sprite's own size.
        SetDimensions(w, h);
    }
    UIWidget::MakePixelPerfect();
}

}  // namespace engine
