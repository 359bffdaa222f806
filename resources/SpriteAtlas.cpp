/*
 * Resolves sprite names to sprites, and sprite options to materials, for one atlas. Name lookups
 * go through a name-to-position map that is rebuilt on demand when the number of sprites differs
 * from the last build. Each rebuild raises a build number, so a caller can hold on to a position
 * and have GetSpriteAt check it later. Materials come from the prepared handles or from shader
 * variants copied from the base material, with the base material as the fallback.
 */
#include "resources/SpriteAtlas.h"

#include "resources/ShaderCache.h"

namespace qov {

// Compares sprite counts only, so replacing an entry in place does not trigger a rebuild. The
// count starts at SIZE_MAX, which makes the first call build.
void SpriteAtlas::BuildIndexIfStale() {
    if (mIndexedSprites == mSprites.size()) {
        return;
    }
    mSpriteIndices.clear();
    mSpriteIndices.reserve(mSprites.size());
    for (size_t i = 0; i < mSprites.size(); ++i) {
        // Empty handles are skipped but keep their position: for [A, null, B], B maps to 2.
        if (const engine::Sprite* s = mSprites[i].Get()) {
            mSpriteIndices.insert_or_assign(s->name(), static_cast<int>(i));  // later wins
        }
    }
    mIndexedSprites = mSprites.size();
    ++mIndexBuild;
}

void SpriteAtlas::Init(SpriteNameIndex& dict, int index) {
    if (mSprites.empty()) {
        return;
    }
    BuildIndexIfStale();
    for (const auto& entry : mSpriteIndices) {
        dict.insert_or_assign(entry.first, index);
    }
}

void SpriteAtlas::Init(SpriteSlotIndex& dict, int index) {
    if (mSprites.empty()) {
        return;
    }
    BuildIndexIfStale();
    for (const auto& entry : mSpriteIndices) {
        // The build number travels with the position so that GetSpriteAt can tell when the
        // position is out of date.
        dict.insert_or_assign(entry.first, SpriteSlot{index, entry.second, mIndexBuild});
    }
}

engine::Sprite* SpriteAtlas::GetSprite(std::string_view name) {
    if (mSprites.empty()) {
        return nullptr;
    }
    BuildIndexIfStale();
    auto it = mSpriteIndices.find(name);
    if (it == mSpriteIndices.end() || it->second < 0 ||
        static_cast<size_t>(it->second) >= mSprites.size()) {
        return nullptr;
    }
    return mSprites[static_cast<size_t>(it->second)].Get();
}

engine::Sprite* SpriteAtlas::GetSpriteAt(std::string_view name, int position, uint32_t build) {
    // The count is tested besides the build number because the index is rebuilt lazily. If it was
    // built from 5 sprites and a sixth was added, the build number still matches but the sizes
    // differ, so the lookup goes by name and rebuilds.
    if (build == mIndexBuild && mIndexedSprites == mSprites.size() && position >= 0 &&
        static_cast<size_t>(position) < mSprites.size()) {
        return mSprites[static_cast<size_t>(position)].Get();
    }
    return GetSprite(name);
}

engine::Material* SpriteAtlas::BaseMaterial() {
    if (!_material) {
        _material = material;
    }
    return _material.Get();
}

engine::Material* SpriteAtlas::Variant(engine::AssetRef<engine::Material>& slot,
                                       const char* shaderName, int renderQueue, bool setDepthOps,
                                       bool zoff, bool zwrite) {
    if (engine::Material* made = slot.Get()) {
        return made;
    }
    engine::Material* base = BaseMaterial();
    if (!base) {
        return nullptr;
    }
    // Loaded before the copy is made, so a missing shader leaves no material behind and the next
    // request tries again.
    engine::Shader* shader = ShaderCache::LoadShader(shaderName);
    if (!shader) {
        return nullptr;
    }
    auto* m = engine::NewObject<engine::Material>(*base);
    if (!m) {
        return nullptr;
    }
    m->SetShader(shader);
    m->SetRenderQueue(renderQueue);
    if (setDepthOps) {
        m->SetFloat("_ZWriteOp", zwrite ? 1.0f : 0.0f);
        // 8: always pass, 4: less or equal.
        m->SetFloat("_ZTestOp", zoff ? 8.0f : 4.0f);
    }
    slot = engine::AssetRef<engine::Material>(m);
    return m;
}

engine::Material* SpriteAtlas::GetMaterial(SpriteOption option, bool zoff, bool zwrite) {
    engine::Material* chosen = nullptr;
    switch (option) {
        case SpriteOption::CLIP:
            if (!_clipMaterial) {
                _clipMaterial = clipMaterial;
            }
            chosen = _clipMaterial.Get();
            break;
        case SpriteOption::ZOFF:
            if (!_zOffMaterial) {
                _zOffMaterial = zOffMaterial;
            }
            chosen = _zOffMaterial.Get();
            break;
        case SpriteOption::ALPHA_TEST:
            // Each zoff value has its own slot because the depth test is fixed when the variant is
            // made.
            chosen = Variant(zoff ? _alphaTestZOffMaterial : _alphaTestMaterial, kAlphaTestShader,
                             2450, true, zoff, zwrite);
            break;
        case SpriteOption::GEOMETRY:
            chosen = Variant(zoff ? _geometryZOffMaterial : _geometryMaterial, kGeometryShader,
                             2000, true, zoff, zwrite);
            break;
        case SpriteOption::WORLD_SPRITE:
            chosen = Variant(zoff ? _worldSpriteZOffMaterial : _worldSpriteMaterial,
                             kWorldSpriteShader, 3000, false, zoff, zwrite);
            break;
        default:
            break;
    }
    // NORMAL has no case above and ends here, as do CLIP and ZOFF without a prepared material.
    return chosen ? chosen : BaseMaterial();
}

}  // namespace qov
