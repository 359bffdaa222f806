#pragma once

#include "engine/assets/Material.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"

namespace engine {

// What draws a mesh or the like: its material and its place in the sorting order. It holds
// what is set; drawing it is the render pipeline's. (Sprites in the world have their own
// SpriteRenderer.)
class Renderer : public Behaviour {
    ENGINE_TYPE(Renderer, Behaviour, "Engine.Renderer")

public:
    Material* sharedMaterial() const { return material_.Get(); }
    void SetSharedMaterial(Material* m) { material_ = Handle<Material>(m); }
    // The renderer's own material; here the same slot as the shared one.
    Material* material() const { return material_.Get(); }
    void SetMaterial(Material* m) { material_ = Handle<Material>(m); }
    int sortingOrder = 0;

    static void DeclareFields(Fields<Renderer>& f) {
        f.Field("sharedMaterial", &Renderer::material_);
        f.Field("sortingOrder", &Renderer::sortingOrder);
    }

private:
    Handle<Material> material_;
};

// Draws the mesh of the object's mesh filter.
class MeshRenderer : public Renderer {
    ENGINE_CREATABLE_TYPE(MeshRenderer, Renderer, "Engine.MeshRenderer")
};

}  // namespace engine
