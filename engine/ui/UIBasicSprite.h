#pragma once

#include "engine/object/Fields.h"
#include "engine/object/Rect.h"
#include "engine/ui/UIWidget.h"

namespace engine {

enum class UISpriteType { Simple = 0, Sliced = 1, Tiled = 2, Filled = 3 };
inline auto EnumNames(UISpriteType) {
    return EnumList<UISpriteType>{{"Simple", UISpriteType::Simple},
                                  {"Sliced", UISpriteType::Sliced},
                                  {"Tiled", UISpriteType::Tiled},
                                  {"Filled", UISpriteType::Filled}};
}

enum class UIFillDirection {
    Horizontal = 0,
    Vertical = 1,
    Radial90 = 2,
    Radial180 = 3,
    Radial360 = 4
};
inline auto EnumNames(UIFillDirection) {
    return EnumList<UIFillDirection>{{"Horizontal", UIFillDirection::Horizontal},
                                     {"Vertical", UIFillDirection::Vertical},
                                     {"Radial90", UIFillDirection::Radial90},
                                     {"Radial180", UIFillDirection::Radial180},
                                     {"Radial360", UIFillDirection::Radial360}};
}

enum class UIFlip { Nothing = 0, Horizontally = 1, Vertically = 2, Both = 3 };
inline auto EnumNames(UIFlip) {
    return EnumList<UIFlip>{{"Nothing", UIFlip::Nothing},
                            {"Horizontally", UIFlip::Horizontally},
                            {"Vertically", UIFlip::Vertically},
                            {"Both", UIFlip::Both}};
}

// What sprites and textures share: drawing an image region into the widget's rectangle
// whole (Simple), nine-sliced around its borders (Sliced), repeated (Tiled), or partly
// (Filled: from one side, or swept around a corner, an edge's middle or the centre).
class UIBasicSprite : public UIWidget {
    ENGINE_TYPE(UIBasicSprite, UIWidget, "Engine.UIBasicSprite")

public:
    using Type = UISpriteType;
    using FillDirection = UIFillDirection;
    using Flip = UIFlip;

    Type type() const { return type_; }
    void SetType(Type t);
    FillDirection fillDirection() const { return fillDirection_; }
    void SetFillDirection(FillDirection d);
    float fillAmount() const { return fillAmount_; }
    void SetFillAmount(float v);
    bool invert() const { return invert_; }
    void SetInvert(bool v);
    Flip flip() const { return flip_; }
    void SetFlip(Flip f);
    bool fillCenter() const { return fillCenter_; }
    void SetFillCenter(bool v);

    // UI units per image pixel (borders and pixel-perfect sizes scale by it).
    virtual float pixelSize() const { return 1.0f; }
    int minWidth() const override;
    int minHeight() const override;

    static void DeclareFields(Fields<UIBasicSprite>& f) {
        f.Field("type", &UIBasicSprite::type_);
        f.Field("fillDirection", &UIBasicSprite::fillDirection_);
        f.Field("fillAmount", &UIBasicSprite::fillAmount_);
        f.Field("invert", &UIBasicSprite::invert_);
        f.Field("flip", &UIBasicSprite::flip_);
        f.Field("fillCenter", &UIBasicSprite::fillCenter_);
    }

protected:
    // Fills `g` for the drawing rectangle `v` (x0, y0, x1, y1): `outer` is the image region
    // in UV space, `inner` the same without its borders; `border` in UI units.
    void Fill(UIGeometry& g, const Vector4& v, const Rect& outer, const Rect& inner,
              const Vector4& border, const Vector2& tileSize) const;
    size_t EstimateVertexCount() const override;

    Type type_ = Type::Simple;
    FillDirection fillDirection_ = FillDirection::Radial360;
    float fillAmount_ = 1.0f;
    bool invert_ = false;
    Flip flip_ = Flip::Nothing;
    bool fillCenter_ = true;

private:
    void SimpleFill(UIGeometry& g, const Vector4& v, const Rect& uv) const;
    void SlicedFill(UIGeometry& g, const Vector4& v, const Rect& outer, const Rect& inner,
                    const Vector4& border) const;
    void TiledFill(UIGeometry& g, const Vector4& v, const Rect& inner,
                   const Vector2& tileSize) const;
    void FilledFill(UIGeometry& g, const Vector4& v, const Rect& uv) const;
};

}  // namespace engine
