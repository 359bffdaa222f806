#pragma once

#include "engine/assets/Material.h"
#include "engine/assets/Sprite.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Color.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"

namespace engine {

// Draws one sprite in the world with a shared material; renderers of equal sorting layer
// draw in ascending sorting order.
class SpriteRenderer : public Behaviour {
    ENGINE_CREATABLE_TYPE(SpriteRenderer, Behaviour, "Engine.SpriteRenderer")

public:
    Sprite* sprite() const { return sprite_.Get(); }
    void SetSprite(Sprite* sprite) { sprite_ = Handle<Sprite>(sprite); }
    Material* sharedMaterial() const { return sharedMaterial_.Get(); }
    void SetSharedMaterial(Material* material) { sharedMaterial_ = Handle<Material>(material); }
    int sortingOrder = 0;
    Color color;

    static void DeclareFields(Fields<SpriteRenderer>& f) {
        f.Field("sprite", &SpriteRenderer::sprite_);
        f.Field("sharedMaterial", &SpriteRenderer::sharedMaterial_);
        f.Field("sortingOrder", &SpriteRenderer::sortingOrder);
        f.Field("color", &SpriteRenderer::color);
    }

private:
    Handle<Sprite> sprite_;
    Handle<Material> sharedMaterial_;
};

}  // namespace engine
