#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/Material.h"
#include "engine/assets/Sprite.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"

namespace qov {

// Which material a sprite renderer draws an atlas sprite with.
enum class SpriteOption : int {
    NORMAL = 0,
    CLIP = 1,
    ZOFF = 2,
    ALPHA_TEST = 3,
    GEOMETRY = 4,
    WORLD_SPRITE = 5,
};

// Sprite name -> position; looked up with string views, so a lookup allocates nothing.
struct SpriteNameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using SpriteNameIndex = std::unordered_map<std::string, int, SpriteNameHash, std::equal_to<>>;

// Where a name lives among several atlases: the atlas, and the sprite's position in it, so
// a lookup by name takes one hash lookup.
struct SpriteSlot {
    int atlas = -1;
    int sprite = -1;
    uint32_t build = 0;  // the atlas's index build the position was taken from
};
using SpriteSlotIndex =
    std::unordered_map<std::string, SpriteSlot, SpriteNameHash, std::equal_to<>>;

// One atlas of sprites for sprite renderers, stored inside its template: the base material,
// the prepared clip and z-off variants, and the sprites. The other variants are copies of
// the base material with another shader, made on first use and kept while the record lives.
struct SpriteAtlas {
    engine::Handle<engine::Material> material;
    engine::Handle<engine::Material> clipMaterial;
    engine::Handle<engine::Material> zOffMaterial;
    std::vector<engine::Handle<engine::Sprite>> mSprites;

    engine::Handle<engine::Material> _material;
    engine::Handle<engine::Material> _clipMaterial;
    engine::Handle<engine::Material> _zOffMaterial;
    // Made here and referenced by nothing stored: held, or unloading unused assets would
    // take them from under the renderers that share them.
    engine::AssetRef<engine::Material> _alphaTestMaterial;
    engine::AssetRef<engine::Material> _geometryMaterial;
    engine::AssetRef<engine::Material> _alphaTestZOffMaterial;
    engine::AssetRef<engine::Material> _geometryZOffMaterial;
    engine::AssetRef<engine::Material> _worldSpriteMaterial;
    engine::AssetRef<engine::Material> _worldSpriteZOffMaterial;
    SpriteNameIndex mSpriteIndices;

    static constexpr const char* kAlphaTestShader = "Custom/Sprites Alpha Test Shader";
    static constexpr const char* kGeometryShader = "Custom/Sprites Default Shader";
    static constexpr const char* kWorldSpriteShader = "Custom/Sprites World Shader";

    // Puts this atlas's sprite names into `dict` with `index` (overwriting earlier atlases),
    // building its own index first when it is stale.
    void Init(SpriteNameIndex& dict, int index);
    // The same with each name's position in this atlas.
    void Init(SpriteSlotIndex& dict, int index);
    // Null when there is no live sprite of that name.
    engine::Sprite* GetSprite(std::string_view name);
    // The variant for the option; the base material when the option has none or its shader
    // is not found; null without a base material. A variant is made once per `zoff`: the
    // first request's `zwrite` decides its "_ZWriteOp".
    engine::Material* GetMaterial(SpriteOption option, bool zoff, bool zwrite);

    // Sprites the index was built from; SIZE_MAX until it is built. Counting entries would
    // rebuild on every lookup once two sprites share a name or one is missing.
    size_t indexedSprites() const { return mIndexedSprites; }
    // Counts the builds of the name index, so a position taken from it can be checked.
    uint32_t indexBuild() const { return mIndexBuild; }
    // The sprite at a position taken from index build `build`, when that build is still
    // current; else the lookup by name.
    engine::Sprite* GetSpriteAt(std::string_view name, int position, uint32_t build);

    static void DeclareFields(engine::Fields<SpriteAtlas>& f) {
        f.Field("material", &SpriteAtlas::material);
        f.Field("clipMaterial", &SpriteAtlas::clipMaterial);
        f.Field("zOffMaterial", &SpriteAtlas::zOffMaterial);
        f.Field("mSprites", &SpriteAtlas::mSprites);
    }

private:
    void BuildIndexIfStale();
    engine::Material* BaseMaterial();
    // The cached variant in `slot`, made from the base material on first use; null when
    // the shader is not found (nothing is cached then).
    engine::Material* Variant(engine::AssetRef<engine::Material>& slot, const char* shaderName,
                              int renderQueue, bool setDepthOps, bool zoff, bool zwrite);

    size_t mIndexedSprites = SIZE_MAX;
    uint32_t mIndexBuild = 0;
};

}  // namespace qov
