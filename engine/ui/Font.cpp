/*
 * Turns characters into measured boxes and texels of one square coverage sheet per font. GetGlyph
 * looks in glyphs_; on a miss Rasterise renders with FreeType, stores the entry and has Place pack
 * it, then Upload sends a changed sheet to the texture. When a glyph finds no room, Grow lays the
 * sheet out anew from the bitmaps kept in glyphs_ and raises version_, which makes texture
 * coordinates given out earlier stale. The built-in font skips FreeType and packing.
 */
#include "engine/ui/Font.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

#include <algorithm>
#include <cmath>

#include "engine/app/Logger.h"
#include "engine/ui/UIHooks.h"

namespace engine {

// Owns a FreeType library and the face opened in it. The face must close first, since closing the
// library frees what belongs to it; currentSize mirrors the size last set, so it may change only
// through SetSize.
struct Font::Face {
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    int currentSize = -1;

    ~Face() {
        if (face) {
            FT_Done_Face(face);
        }
        if (library) {
            FT_Done_FreeType(library);
        }
    }
    void SetSize(int size) {
        if (size != currentSize) {
            FT_Set_Pixel_Sizes(face, 0, static_cast<FT_UInt>(size));
            currentSize = size;
        }
    }
};

namespace {

constexpr int kMaxSize = 512;
constexpr int kFirstAtlas = 256;
constexpr int kLastAtlas = 4096;

// Applied before a key is built, so requests for 512 and 600 share one entry.
int ClampSize(int size) {
    return std::clamp(size, 1, kMaxSize);
}

bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsBlank(char32_t c) {
    return c <= 0x20 || c == 0x7F || c == 0xA0 || (c >= 0x2000 && c <= 0x200F) || c == 0x3000 ||
           c == 0xFEFF;
}

}  // namespace

Font::Font() = default;
Font::~Font() = default;

Font* Font::FromBytes(std::string name, std::vector<uint8_t> bytes) {
    auto face = std::make_unique<Face>();
    if (FT_Init_FreeType(&face->library) != 0) {
        Logger::LogError("Font: FreeType did not start");
        return nullptr;
    }
    if (bytes.empty() ||
        FT_New_Memory_Face(face->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0,
                           &face->face) != 0) {
        face->face = nullptr;
        Logger::LogError("Font: \"" + name + "\" is not a font FreeType can read");
        return nullptr;
    }
    if (!FT_IS_SCALABLE(face->face)) {
        Logger::LogError("Font: \"" + name + "\" has no outlines");
        return nullptr;
    }
    Font* f = NewObject<Font>();
    if (!f) {
        return nullptr;
    }
    f->SetName(std::move(name));
    // Moving the vector keeps its buffer, so the address given to FT_New_Memory_Face still holds.
    f->bytes_ = std::move(bytes);  // FreeType reads from these while the face lives
    f->face_ = std::move(face);
    f->atlasSize_ = kFirstAtlas;
    // With the sheet still empty this keeps the side of 256 and just lays out the solid block.
    f->Grow();
    return f;
}

Font* Font::Builtin() {
    static Handle<Font> builtin;
    if (Font* f = builtin.Get()) {
        return f;
    }
    Font* f = NewObject<Font>();
    if (!f) {
        return nullptr;
    }
    f->SetName("Builtin");
    f->builtin_ = true;
    f->dontUnload = true;
    f->atlasSize_ = 4;
    // 4 x 4 texels, all covered: a glyph box mapped to the centre comes out solid.
    f->atlas_.assign(16, 255);
    f->solidUV_ = {0.5f, 0.5f};
    f->atlasDirty_ = true;
    builtin = Handle<Font>(f);
    return f;
}

bool Font::HasCharacter(char32_t c) const {
    if (builtin_) {
        return true;
    }
    // Index 0 is FreeType's missing glyph. Fallbacks are not asked here, unlike in Rasterise.
    return face_ && FT_Get_Char_Index(face_->face, c) != 0;
}

float Font::BuiltinAdvance(char32_t c, int size) const {
    return static_cast<float>(size) * (IsWide(c) ? 1.0f : 0.5f);
}

float Font::ascent(int size) const {
    size = ClampSize(size);
    if (builtin_ || !face_) {
        return 0.8f * static_cast<float>(size);
    }
    const float asc = static_cast<float>(face_->face->ascender);
    const float desc = -static_cast<float>(face_->face->descender);
    // Splits the size between ascender and descender: with 1900 and -500 at size 24 the ascent is
    // 24 * 1900 / 2400 = 19, which leaves 5 for the descent.
    return asc + desc > 0 ? static_cast<float>(size) * asc / (asc + desc)
                          : 0.8f * static_cast<float>(size);
}

float Font::descent(int size) const {
    return static_cast<float>(ClampSize(size)) - ascent(size);
}

float Font::lineHeight(int size) const {
    return static_cast<float>(ClampSize(size));
}

float Font::GetKerning(char32_t prev, char32_t c, int size) {
    if (prev == 0) {
        return 0.0f;
    }
    size = ClampSize(size);
    if (builtin_) {
        const bool pair = (prev == U'A' && c == U'V') || (prev == U'V' && c == U'A') ||
                          (prev == U'T' && c == U'o');
        return pair ? -static_cast<float>(size) / 8.0f : 0.0f;
    }
    if (!face_ || !FT_HAS_KERNING(face_->face)) {
        return 0.0f;
    }
    const FT_UInt l = FT_Get_Char_Index(face_->face, prev);
    const FT_UInt r = FT_Get_Char_Index(face_->face, c);
    if (l == 0 || r == 0) {
        return 0.0f;
    }
    // Kerning comes scaled to the face's current size, which the last rasterised glyph may have
    // changed.
    face_->SetSize(size);
    FT_Vector k{};
    if (FT_Get_Kerning(face_->face, l, r, FT_KERNING_DEFAULT, &k) != 0) {
        return 0.0f;
    }
    // 26.6 fixed point to pixels: -128 gives -2.
    return static_cast<float>(k.x) / 64.0f;
}

// Hands out a copy, because Grow may later move or drop the entry. False with a filled `out` means
// the missing glyph's box, false with an empty one that nothing could be rasterised.
bool Font::GetGlyph(char32_t c, int size, FontStyle style, GlyphInfo& out) {
    size = ClampSize(size);
    const uint64_t key = Key(c, size, style);
    auto it = glyphs_.find(key);
    Cached* g = it != glyphs_.end() ? &it->second : Rasterise(c, size, style);
    if (!g) {
        out = GlyphInfo{};
        return false;
    }
    Upload();
    out = g->info;
    return g->found;
}

void Font::RequestCharactersInTexture(std::u16string_view text, int size, FontStyle style) {
    size = ClampSize(size);
    for (size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] < 0xE000) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. A lone
            // half goes through as it is.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (glyphs_.find(Key(c, size, style)) == glyphs_.end()) {
            Rasterise(c, size, style);
        }
    }
    Upload();
}

// Makes the entry for a key not yet in glyphs_ and returns a pointer into the map, good until the
// map is cleared. Failures of FreeType are not stored, so the next request tries again.
Font::Cached* Font::Rasterise(char32_t c, int size, FontStyle style) {
    Cached g;
    if (builtin_) {
        const float adv = BuiltinAdvance(c, size);
        const float s = static_cast<float>(size);
        g.info.advance = adv;
        if (!IsBlank(c)) {
            // At size 16 a narrow character advances 8 and its box runs from 1 to 7 across and 0
            // to 12 up.
            g.info = {adv, s / 16.0f, 0.0f, adv - s / 16.0f, 0.75f * s, solidUV_, solidUV_, true};
        }
        return &glyphs_.emplace(Key(c, size, style), std::move(g)).first->second;
    }
    if (!face_) {
        return nullptr;
    }
    // The face that has the character: this font's, else the first fallback's.
    FT_Face face = face_->face;
    Face* owner = face_.get();
    FT_UInt index = FT_Get_Char_Index(face, c);
    // Stops at the first fallback with the character; fallbacks of fallbacks are not followed. If
    // none has it, index 0 of this font's own face is drawn.
    for (size_t i = 0; index == 0 && i < fallbacks.size(); ++i) {
        Font* fb = fallbacks[i].Get();
        if (fb && fb != this && fb->face_) {
            const FT_UInt fi = FT_Get_Char_Index(fb->face_->face, c);
            if (fi != 0) {
                owner = fb->face_.get();
                face = owner->face;
                index = fi;
            }
        }
    }
    g.found = index != 0;
    // Set through the Face that owns the glyph, or its currentSize would no longer match
    // FreeType's.
    owner->SetSize(size);
    // Embedded bitmaps are refused, since the bold and oblique steps below reshape outlines.
    if (FT_Load_Glyph(face, index, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) != 0) {
        return nullptr;
    }
    FT_GlyphSlot slot = face->glyph;
    if (style == FontStyle::Bold || style == FontStyle::BoldAndItalic) {
        FT_GlyphSlot_Embolden(slot);
    }
    if (style == FontStyle::Italic || style == FontStyle::BoldAndItalic) {
        FT_GlyphSlot_Oblique(slot);
    }
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) {
        return nullptr;
    }
    const FT_Bitmap& bm = slot->bitmap;
    g.w = static_cast<int>(bm.width);
    g.h = static_cast<int>(bm.rows);
    g.info.advance = static_cast<float>(slot->advance.x) / 64.0f;
    // Over 2,048 texels on a side, or without pixels, the glyph keeps its advance but gets no box.
    if (g.w > 0 && g.h > 0 && g.w <= kLastAtlas / 2 && g.h <= kLastAtlas / 2) {
        g.bitmap.resize(static_cast<size_t>(g.w) * static_cast<size_t>(g.h));
        for (int y = 0; y < g.h; ++y) {
            // Rows lie bm.pitch bytes apart, which can exceed the width, so they are packed one by
            // one. The next load reuses the slot, and Grow needs the pixels again.
            const unsigned char* src = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch;
            std::copy(src, src + g.w, g.bitmap.begin() + static_cast<ptrdiff_t>(y) * g.w);
        }
        g.info.x0 = static_cast<float>(slot->bitmap_left);
        g.info.x1 = g.info.x0 + static_cast<float>(g.w);
        g.info.y1 = static_cast<float>(slot->bitmap_top);
        g.info.y0 = g.info.y1 - static_cast<float>(g.h);
        g.info.visible = true;
    } else {
        g.w = g.h = 0;
    }
    const uint64_t key = Key(c, size, style);
    // Stored before placing, so that Grow finds it among the glyphs to lay out.
    Cached& placed = glyphs_.emplace(key, std::move(g)).first->second;
    if (placed.info.visible && !Place(placed)) {
        Grow();  // re-places everything, this glyph too (or drops all when full)
        auto it = glyphs_.find(key);
        return it == glyphs_.end() ? nullptr : &it->second;
    }
    return &placed;
}

// Packs left to right on shelves as high as their tallest glyph. In a sheet of 256 with shelfX_ at
// 250, a glyph 10 wide needs 11 and opens the next shelf. Grow resets the shelves after a false.
bool Font::Place(Cached& g) {
    const int w = g.w + 1;  // a texel of space between glyphs
    const int h = g.h + 1;
    if (shelfX_ + w > atlasSize_) {
        shelfX_ = 0;
        shelfY_ += shelfH_;
        shelfH_ = 0;
    }
    if (shelfY_ + h > atlasSize_ || w > atlasSize_) {
        return false;
    }
    g.px = shelfX_;
    g.py = shelfY_;
    shelfX_ += w;
    shelfH_ = std::max(shelfH_, h);
    const float s = static_cast<float>(atlasSize_);
    // uv0 is the lower left corner, like x0 and y0. The spacing texel is left out: 12 wide at 3 in
    // a sheet of 256 spans 3/256 to 15/256.
    g.info.uv0 = {static_cast<float>(g.px) / s, static_cast<float>(g.py) / s};
    g.info.uv1 = {static_cast<float>(g.px + g.w) / s, static_cast<float>(g.py + g.h) / s};
    Blit(g);
    return true;
}

void Font::Blit(const Cached& g) {
    for (int row = 0; row < g.h; ++row) {
        // With h = 5 and py = 10, bitmap row 0 lands in row 14 and row 4 in row 10.
        const int ty = g.py + (g.h - 1 - row);  // texture rows count from the bottom
        std::copy(g.bitmap.begin() + static_cast<ptrdiff_t>(row) * g.w,
                  g.bitmap.begin() + static_cast<ptrdiff_t>(row + 1) * g.w,
                  atlas_.begin() + static_cast<ptrdiff_t>(ty) * atlasSize_ + g.px);
    }
    atlasDirty_ = true;
}

void Font::Grow() {
    // Everything placed so far is placed again; when even the largest texture is full the
    // glyphs are dropped and rasterised again as they are asked for.
    const bool first = atlas_.empty();
    // Each round after the first layout doubles the side, up to 4096, and starts from a blank
    // sheet, because a layout that failed halfway has already written texels.
    for (;;) {
        if (!first) {
            atlasSize_ = std::min(atlasSize_ * 2, kLastAtlas);
        }
        atlas_.assign(static_cast<size_t>(atlasSize_) * static_cast<size_t>(atlasSize_), 0);
        // A 2 x 2 solid block at the origin.
        atlas_[0] = atlas_[1] = 255;
        atlas_[static_cast<size_t>(atlasSize_)] = atlas_[static_cast<size_t>(atlasSize_) + 1] = 255;
        // The corner shared by the four solid texels, so filtered sampling there meets full
        // coverage.
        solidUV_ = {1.0f / static_cast<float>(atlasSize_), 1.0f / static_cast<float>(atlasSize_)};
        // Starts past the solid block and one texel of space.
        shelfX_ = 3;
        shelfY_ = 0;
        shelfH_ = 3;
        bool ok = true;
        for (auto& [key, g] : glyphs_) {
            if (g.info.visible && !Place(g)) {
                ok = false;
                break;
            }
        }
        if (ok || first) {
            break;
        }
        if (atlasSize_ >= kLastAtlas) {
            glyphs_.clear();
            break;
        }
    }
    atlasDirty_ = true;
    ++version_;
}

void Font::Upload() {
    if (!atlasDirty_) {
        return;
    }
    Texture2D* t = texture();
    if (!t) {
        return;
    }
    if (t->width() != atlasSize_ || t->height() != atlasSize_) {
        t->Reinitialize(atlasSize_, atlasSize_);
    }
    t->LoadRawTextureData(atlas_);
    atlasDirty_ = false;
}

Texture2D* Font::texture() {
    Texture2D* t = texture_.Get();
    if (!t) {
        t = NewObject<Texture2D>(atlasSize_ > 0 ? atlasSize_ : 4, atlasSize_ > 0 ? atlasSize_ : 4,
                                 TextureFormat::Alpha8);
        if (!t) {
            return nullptr;
        }
        t->SetName(name() + " (glyphs)");
        // Set before Upload, which calls texture() again: that call finds this handle and the
        // recursion ends.
        texture_ = Handle<Texture2D>(t);
        atlasDirty_ = true;
        Upload();
    }
    return t;
}

Material* Font::material() {
    Material* m = material_.Get();
    if (!m) {
        m = NewObject<Material>(UIHooks::FindShader("Unlit/Text"));
        if (!m) {
            return nullptr;
        }
        m->SetName(name() + " (text)");
        m->SetMainTexture(texture());
        material_ = Handle<Material>(m);
    }
    Upload();
    return m;
}

int64_t Font::memorySize() const {
    int64_t n = static_cast<int64_t>(bytes_.size() + atlas_.size());
    for (const auto& [key, g] : glyphs_) {
        n += static_cast<int64_t>(sizeof(Cached) + g.bitmap.size());
    }
    return n;
}

void Font::ForEachDependency(const std::function<void(Object*)>& fn) const {
    if (Texture2D* t = texture_.Get()) {
        fn(t);
    }
    if (Material* m = material_.Get()) {
        fn(m);
    }
    for (const Handle<Font>& f : fallbacks) {
        if (Font* p = f.Get()) {
            fn(p);
        }
    }
}

void Font::DestroyNow() {
    glyphs_.clear();
    face_.reset();
    Asset::DestroyNow();
}

}  // namespace engine
