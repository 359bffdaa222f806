#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "engine/assets/Asset.h"
#include "engine/assets/Material.h"
#include "engine/assets/Texture2D.h"
#include "engine/object/Fields.h"
#include "engine/object/Vector2.h"

namespace engine {

enum class FontStyle { Normal = 0, Bold = 1, Italic = 2, BoldAndItalic = 3 };
inline auto EnumNames(FontStyle) {
    return EnumList<FontStyle>{{"Normal", FontStyle::Normal},
                               {"Bold", FontStyle::Bold},
                               {"Italic", FontStyle::Italic},
                               {"BoldAndItalic", FontStyle::BoldAndItalic}};
}

// One glyph at one size: the pen advance, its box relative to the pen on the baseline
// (y up, in pixels) and where it lies in the font's texture.
struct GlyphInfo {
    float advance = 0.0f;
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    Vector2 uv0, uv1;
    bool visible = false;  // has pixels (spaces do not)
};

// A font measured and drawn from TrueType or OpenType bytes (FreeType), or the built-in
// font with fixed metrics. Glyphs are rasterised on request into the font's own Alpha8
// texture (growing as needed); characters the font lacks come from its fallbacks, drawn into
// the same texture. Sizes are in pixels (one UI unit each). Main thread only.
//
// The built-in font, at size S: every character advances S/2 (S for wide East Asian ones),
// its box spans S/16 to the advance minus S/16 across and 0 to 3S/4 up (none for spaces);
// ascent 4S/5, descent S/5, line height S; the pairs "AV", "VA" and "To" kern by -S/8.
class Font : public Asset {
    ENGINE_CREATABLE_TYPE(Font, Asset, "Engine.Font")

public:
    Font();
    ~Font() override;

    // Null (and one log line) when FreeType cannot read the bytes.
    static Font* FromBytes(std::string name, std::vector<uint8_t> bytes);
    // The built-in font of the current runtime (made on first use).
    static Font* Builtin();

    bool isBuiltin() const { return builtin_; }
    bool HasCharacter(char32_t c) const;
    // False when neither the font nor a fallback has the character (a box is drawn then).
    bool GetGlyph(char32_t c, int size, FontStyle style, GlyphInfo& out);
    float GetKerning(char32_t prev, char32_t c, int size);
    float ascent(int size) const;
    float descent(int size) const;
    float lineHeight(int size) const;
    // Makes sure the glyphs of `text` are in the texture (one upload for all).
    void RequestCharactersInTexture(std::u16string_view text, int size, FontStyle style);

    Texture2D* texture();
    Material* material();
    // A texel covered fully, for underlines and strikes.
    Vector2 solidUV() const { return solidUV_; }
    // Changes when glyphs already handed out moved in the texture (it grew or was
    // cleared): whoever printed with them prints again.
    uint32_t textureVersion() const { return version_; }
    size_t glyphCount() const { return glyphs_.size(); }

    std::vector<Handle<Font>> fallbacks;

    int64_t memorySize() const override;
    void ForEachDependency(const std::function<void(Object*)>& fn) const override;

protected:
    void DestroyNow() override;

private:
    struct Face;
    struct Cached {
        GlyphInfo info;
        int w = 0, h = 0;
        std::vector<uint8_t> bitmap;  // coverage rows from the top
        int px = 0, py = 0;           // place in the texture (texel of its top-left)
        bool found = true;
    };
    static uint64_t Key(char32_t c, int size, FontStyle style) {
        return (static_cast<uint64_t>(c) << 24) | (static_cast<uint64_t>(size & 0xFFFF) << 8) |
               static_cast<uint64_t>(style);
    }
    Cached* Rasterise(char32_t c, int size, FontStyle style);
    bool Place(Cached& g);
    void Blit(const Cached& g);
    void Grow();
    void Upload();
    float BuiltinAdvance(char32_t c, int size) const;

    bool builtin_ = false;
    std::unique_ptr<Face> face_;
    std::vector<uint8_t> bytes_;
    std::unordered_map<uint64_t, Cached> glyphs_;
    std::vector<uint8_t> atlas_;  // coverage, rows from the bottom as textures keep them
    int atlasSize_ = 0;
    int shelfX_ = 0, shelfY_ = 0, shelfH_ = 0;
    bool atlasDirty_ = false;
    Vector2 solidUV_;
    uint32_t version_ = 0;
    Handle<Texture2D> texture_;
    Handle<Material> material_;
};

}  // namespace engine
