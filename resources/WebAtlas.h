#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/assets/Asset.h"
#include "engine/assets/Material.h"
#include "engine/assets/Texture2D.h"
#include "engine/ui/UIAtlas.h"

namespace qov {

// An image file of the data folder as a one-sprite atlas: the decoded texture, a material
// showing it and the sprite record covering it. Cached by sprite name until Clear.
class WebAtlas {
public:
    static constexpr const char* kShaderName = "Unlit/Transparent Colored";

    // The cached atlas of `spriteName` (the path is not compared), else the image at `path`
    // (inside the data folder) decoded as `format`; null when it cannot be read or decoded.
    static WebAtlas* LoadImage(std::string_view path, std::string_view spriteName, int format);
    // Forgets every cached atlas and destroys its texture and material.
    static void Clear();
    static size_t CachedCount() { return _webAtlases.size(); }

    engine::AssetRef<engine::Texture2D> mTexture;
    engine::AssetRef<engine::Material> mMaterial;
    engine::UISpriteData mSpriteData;

private:
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static inline std::unordered_map<std::string, std::unique_ptr<WebAtlas>, StringHash,
                                     std::equal_to<>>
        _webAtlases;
};

}  // namespace qov
