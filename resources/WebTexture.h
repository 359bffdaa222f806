#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

#include "engine/assets/Asset.h"
#include "engine/assets/Texture2D.h"

namespace qov {

// An image file of the data folder as a texture, cached by texture name until Clear.
class WebTexture {
public:
    // The cached texture of `textureName` (the path is not compared), else the image at
    // `path` decoded as `format`; null when it cannot be read or decoded.
    static WebTexture* LoadImage(std::string_view path, std::string_view textureName, int format);
    // Forgets every cached texture and destroys it.
    static void Clear();
    static size_t CachedCount() { return _webTextures.size(); }

    // The image at `path` as a texture named `name`, without mipmaps; null (one log line
    // when it does not decode) otherwise. Shared with the atlases.
    static engine::Texture2D* Decode(std::string_view path, std::string_view name, int format);

    engine::AssetRef<engine::Texture2D> mTexture;

private:
    struct StringHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    static inline std::unordered_map<std::string, std::unique_ptr<WebTexture>, StringHash,
                                     std::equal_to<>>
        _webTextures;
};

}  // namespace qov
