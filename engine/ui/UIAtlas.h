#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/Material.h"
#include "engine/assets/Texture.h"
#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"

namespace engine {

// One sprite of an atlas: its rectangle in the atlas texture in pixels ((x, y) is the
// bottom-left corner, as texture pixels count), the borders that nine-slicing keeps and
// the transparent padding trimmed away around it.
struct UISpriteData {
    std::string name;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    int borderLeft = 0;
    int borderRight = 0;
    int borderTop = 0;
    int borderBottom = 0;
    int paddingLeft = 0;
    int paddingRight = 0;
    int paddingTop = 0;
    int paddingBottom = 0;

    bool hasBorder() const { return (borderLeft | borderRight | borderTop | borderBottom) != 0; }
    bool hasPadding() const {
        return (paddingLeft | paddingRight | paddingTop | paddingBottom) != 0;
    }

    static void DeclareFields(Fields<UISpriteData>& f) {
        f.Field("name", &UISpriteData::name);
        f.Field("x", &UISpriteData::x);
        f.Field("y", &UISpriteData::y);
        f.Field("width", &UISpriteData::width);
        f.Field("height", &UISpriteData::height);
        f.Field("borderLeft", &UISpriteData::borderLeft);
        f.Field("borderRight", &UISpriteData::borderRight);
        f.Field("borderTop", &UISpriteData::borderTop);
        f.Field("borderBottom", &UISpriteData::borderBottom);
        f.Field("paddingLeft", &UISpriteData::paddingLeft);
        f.Field("paddingRight", &UISpriteData::paddingRight);
        f.Field("paddingTop", &UISpriteData::paddingTop);
        f.Field("paddingBottom", &UISpriteData::paddingBottom);
    }
};

// An atlas: a material whose main texture holds many sprites, and the list of them. Lives
// on a template object, so sprites in windows refer to it and bundles carry it.
class UIAtlas : public Behaviour {
    ENGINE_CREATABLE_TYPE(UIAtlas, Behaviour, "Engine.UIAtlas")

public:
    Handle<Material> material;
    std::vector<UISpriteData> sprites;
    // UI units per atlas pixel.
    float pixelSize = 1.0f;

    Texture* texture() const;
    // Null when the atlas has no sprite of that name.
    const UISpriteData* GetSprite(std::string_view name) const;
    // Names starting with `prefix`, sorted (an empty prefix gives all).
    std::vector<std::string> GetListOfSprites(std::string_view prefix = {}) const;
    // Call after editing `sprites` so lookups see the change.
    void MarkAsChanged() {
        index_.clear();
        indexedSprites_ = SIZE_MAX;
    }

    static void DeclareFields(Fields<UIAtlas>& f) {
        f.Field("material", &UIAtlas::material);
        f.Field("sprites", &UIAtlas::sprites);
        f.Field("pixelSize", &UIAtlas::pixelSize);
        f.AfterRead(&UIAtlas::MarkAsChanged);
    }

private:
    struct NameHash {
        using is_transparent = void;
        size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
    };
    mutable std::unordered_map<std::string, size_t, NameHash, std::equal_to<>> index_;
    mutable size_t indexedSprites_ = SIZE_MAX;
};

}  // namespace engine
