#pragma once

#include <string_view>

namespace engine {
class UISprite;
class UITexture;
}  // namespace engine

namespace qov {

// Shows image files of the data folder (downloaded or made at run time) on UI sprites and
// UI textures. Images are decoded once per name and kept until Reset.
class WebManager {
public:
    // Engine texture formats: 24-bit RGB and 32-bit RGBA.
    static constexpr int kRGB24 = 3;
    static constexpr int kRGBA32 = 4;

    static void SetUISpriteRGB(std::string_view filePath, engine::UISprite* uiSprite,
                               std::string_view spriteName) {
        SetUISpriteWithFormat(filePath, uiSprite, spriteName, kRGB24);
    }
    static void SetUISpriteRGBA(std::string_view filePath, engine::UISprite* uiSprite,
                                std::string_view spriteName) {
        SetUISpriteWithFormat(filePath, uiSprite, spriteName, kRGBA32);
    }
    // Gives the sprite's object a fresh one-sprite atlas of the image; nothing for an empty
    // path or name, a missing sprite or an image that does not load.
    static void SetUISpriteWithFormat(std::string_view filePath, engine::UISprite* uiSprite,
                                      std::string_view spriteName, int format);

    static void SetUITextureRGB(std::string_view filePath, engine::UITexture* uiTexture,
                                std::string_view textureName) {
        SetUITextureWithFormat(filePath, uiTexture, textureName, kRGB24);
    }
    static void SetUITextureRGBA(std::string_view filePath, engine::UITexture* uiTexture,
                                 std::string_view textureName) {
        SetUITextureWithFormat(filePath, uiTexture, textureName, kRGBA32);
    }
    static void SetUITextureWithFormat(std::string_view filePath, engine::UITexture* uiTexture,
                                       std::string_view textureName, int format);

    // Empties both caches (soft reset, and the collection of unused loaders).
    static void Reset();
};

}  // namespace qov
