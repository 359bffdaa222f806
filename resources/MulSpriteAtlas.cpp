/*
 * Resolves a sprite name to one of several atlases and takes the sprite and material from it.
 * Every lookup goes through FindSlot, which builds a shared name index on first use and rebuilds
 * it when the number of atlases changes. The slots it returns point into that index, so they hold
 * only until the next rebuild.
 */
#include "resources/MulSpriteAtlas.h"

#include "engine/render/SpriteRenderer.h"

namespace qov {

const SpriteSlot* MulSpriteAtlas::FindSlot(std::string_view name) {
    if (mAtlases.empty()) {
        return nullptr;
    }
    if (mIndexedAtlases != mAtlases.size()) {
        mAtlasIndices.clear();
        for (size_t i = 0; i < mAtlases.size(); ++i) {
            // Atlases are indexed in ascending order into one map, and the position passed here is
            // what a slot's `atlas` refers back to.
            mAtlases[i].Init(mAtlasIndices, static_cast<int>(i));
        }
        mIndexedAtlases = mAtlases.size();
    }
    auto it = mAtlasIndices.find(name);
    // The range test guards the element access that callers do without checking again.
    if (it == mAtlasIndices.end() || it->second.atlas < 0 ||
        static_cast<size_t>(it->second.atlas) >= mAtlases.size()) {
        return nullptr;
    }
    return &it->second;
}

SpriteAtlas* MulSpriteAtlas::GetSpriteAtlas(std::string_view name) {
    const SpriteSlot* slot = FindSlot(name);
    return slot ? &mAtlases[static_cast<size_t>(slot->atlas)] : nullptr;
}

engine::Sprite* MulSpriteAtlas::GetSprite(std::string_view name) {
    const SpriteSlot* slot = FindSlot(name);
    if (!slot) {
        return nullptr;
    }
    return mAtlases[static_cast<size_t>(slot->atlas)].GetSpriteAt(name, slot->sprite, slot->build);
}

engine::Material* MulSpriteAtlas::GetMaterial(std::string_view name, SpriteOption option, bool zoff,
                                              bool zwrite) {
    SpriteAtlas* atlas = GetSpriteAtlas(name);
    return atlas ? atlas->GetMaterial(option, zoff, zwrite) : nullptr;
}

void MulSpriteAtlas::SetSprite(engine::SpriteRenderer* renderer, std::string_view name,
                               SpriteOption option, int sortingOrder, bool zoff, bool zwrite) {
    if (!renderer) {
        return;
    }
    const SpriteSlot* slot = FindSlot(name);
    SpriteAtlas* atlas = slot ? &mAtlases[static_cast<size_t>(slot->atlas)] : nullptr;
    // An unknown name clears both sprite and material, so the renderer does not keep showing its
    // former picture.
    renderer->SetSprite(atlas ? atlas->GetSpriteAt(name, slot->sprite, slot->build) : nullptr);
    renderer->SetSharedMaterial(atlas ? atlas->GetMaterial(option, zoff, zwrite) : nullptr);
    // For example, -9998 is applied, while -9999 leaves the renderer's order alone.
    if (sortingOrder >= kMinSortingOrder) {
        renderer->sortingOrder = sortingOrder;
    }
}

}  // namespace qov
