/*
 * Picks the texture and shader to draw with and turns the UV rectangle and pixel border into fill
 * geometry. A texture set here comes before the base widget's, while a shader from the base comes
 * before the one set here. Setters ignore equal values and otherwise mark the widget changed;
 * texture and shader changes also call Rejoin.
 */
#include "engine/ui/UITexture.h"

#include <algorithm>
#include <cmath>

#include "engine/ui/UIHooks.h"

namespace engine {

Texture* UITexture::mainTexture() const {
    if (Texture* t = texture_.Get()) {
        return t;
    }
    return UIWidget::mainTexture();
}

void UITexture::SetMainTexture(Texture* t) {
    // Runs ahead of the equality test, so setting the same texture again still notifies.
    UIHooks::NotifyContentSet(this, UIContentKind::MainTexture);
    if (t == texture_.Get()) {
        return;
    }
    texture_ = Handle<Texture>(t);
    MarkAsChanged();
    Rejoin();
}

Shader* UITexture::shader() const {
    if (Shader* s = UIWidget::shader()) {
        return s;
    }
    if (Shader* s = shader_.Get()) {
        return s;
    }
    return UIHooks::FindShader("Unlit/Transparent Colored");
}

void UITexture::SetShader(Shader* s) {
    if (s != shader_.Get()) {
        shader_ = Handle<Shader>(s);
        MarkAsChanged();
        Rejoin();
    }
}

void UITexture::SetUVRect(const Rect& r) {
    if (!(r == uvRect_)) {
        uvRect_ = r;
        MarkAsChanged();
    }
}

void UITexture::SetBorder(const Vector4& b) {
    if (!(b == border_)) {
        border_ = b;
        MarkAsChanged();
    }
}

void UITexture::OnFill(UIGeometry& g) {
    const Texture* tex = mainTexture();
    if (!tex || tex->width() <= 0 || tex->height() <= 0) {
        return;
    }
    const float tw = static_cast<float>(tex->width());
    const float th = static_cast<float>(tex->height());
    const Rect outer = uvRect_;
    // Border pixels become UV fractions: a 100x50 texture with full UVs and border (10, 5, 10, 5)
    // gives inner (0.1, 0.1, 0.8, 0.8). Clamping keeps oversized borders from producing a negative
    // size.
    const Rect inner(outer.x + border_.x / tw, outer.y + border_.y / th,
                     std::max(0.0f, outer.width - (border_.x + border_.z) / tw),
                     std::max(0.0f, outer.height - (border_.y + border_.w) / th));
    Fill(g, drawingDimensions(), outer, inner, border_,
         {inner.width * tw * pixelSize(), inner.height * th * pixelSize()});
}

void UITexture::MakePixelPerfect() {
    const Texture* tex = mainTexture();
    if (tex && (type_ == Type::Simple || type_ == Type::Filled)) {
        // 256 pixels at UV width 0.5 give 128.
        SetDimensions(
            static_cast<int>(std::lround(static_cast<float>(tex->width()) * uvRect_.width)),
            static_cast<int>(std::lround(static_cast<float>(tex->height()) * uvRect_.height)));
    }
    UIWidget::MakePixelPerfect();
}

}  // namespace engine
