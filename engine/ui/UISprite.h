#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/object/Fields.h"
#include "engine/ui/UIAtlas.h"
#include "engine/ui/UIBasicSprite.h"

namespace engine {

// A sprite of an atlas, drawn with the atlas's material. Setting the name or the atlas
// directly tells the resource side (UIHooks::contentSetDirectly) that a pending load for
// this sprite is superseded.
class UISprite : public UIBasicSprite {
    ENGINE_CREATABLE_TYPE(UISprite, UIBasicSprite, "Engine.UISprite")

public:
    UIAtlas* atlas() const { return atlas_.Get(); }
    void SetAtlas(UIAtlas* atlas);
    const std::string& spriteName() const { return spriteName_; }
    void SetSpriteName(std::string_view name);
    // The data of the current sprite; null without atlas or when the atlas lacks it.
    const UISpriteData* GetAtlasSprite() const;
    bool isValid() const { return GetAtlasSprite() != nullptr; }

    Material* material() const override;
    float pixelSize() const override;
    Vector4 border() const override;
    Vector4 drawingDimensions() const override;
    // Simple and filled sprites take their sprite's size (with padding); all snap to whole
    // units.
    void MakePixelPerfect() override;

    static void DeclareFields(Fields<UISprite>& f) {
        f.Field("atlas", &UISprite::atlas_);
        f.Field("spriteName", &UISprite::spriteName_);
    }

protected:
    void OnFill(UIGeometry& g) override;

private:
    Handle<UIAtlas> atlas_;
    std::string spriteName_;
    mutable size_t cachedIndex_ = SIZE_MAX;
};

}  // namespace engine
