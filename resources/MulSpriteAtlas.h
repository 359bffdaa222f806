#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "resources/SpriteAtlas.h"

namespace engine {
class Material;
class Sprite;
class SpriteRenderer;
}  // namespace engine

namespace qov {

// Several sprite atlases on one template: finds the atlas that holds a sprite name (a name
// in a later atlas wins) and hands out its sprite and material variants.
class MulSpriteAtlas : public engine::Behaviour {
    ENGINE_CREATABLE_TYPE(MulSpriteAtlas, engine::Behaviour, "MulSpriteAtlas")

public:
    // The lowest sorting order SetSprite applies; lower values leave the renderer's.
    static constexpr int kMinSortingOrder = -9998;

    std::vector<SpriteAtlas> mAtlases;

    // Null when no atlas holds the name.
    SpriteAtlas* GetSpriteAtlas(std::string_view name);
    engine::Sprite* GetSprite(std::string_view name);
    engine::Material* GetMaterial(std::string_view name, SpriteOption option, bool zoff,
                                  bool zwrite);
    // The renderer's sprite and shared material (null when no atlas has the name), and its
    // sorting order when `sortingOrder` is kMinSortingOrder or more.
    void SetSprite(engine::SpriteRenderer* renderer, std::string_view name, SpriteOption option,
                   int sortingOrder, bool zoff, bool zwrite);

    const SpriteSlotIndex& atlasIndices() const { return mAtlasIndices; }

    static void DeclareFields(engine::Fields<MulSpriteAtlas>& f) {
        f.Field("mAtlases", &MulSpriteAtlas::mAtlases);
    }

private:
    // The slot of a name, building the index first; null when no atlas holds it.
    const SpriteSlot* FindSlot(std::string_view name);

    SpriteSlotIndex mAtlasIndices;
    // Atlases the index was built from; SIZE_MAX until built, so atlases without sprites do
    // not send every lookup through a rebuild.
    size_t mIndexedAtlases = SIZE_MAX;
};

}  // namespace qov
