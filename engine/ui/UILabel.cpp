/*
 * Turns a label's UTF-8 text into wrapped UTF-16 and then into glyph quads with optional shadow or
 * outline copies. Setters only mark the label; the next fill, or the first getter that needs the
 * layout, runs ProcessInternal(), which stores the wrapped text, its printed size and the font
 * size used. Printing, the caret overlay and hit tests rebuild their settings from that stored
 * result, so they agree on where each character sits. OnUpdate() marks the label again when its
 * font or the font's texture version changes.
 */
#include "engine/ui/UILabel.h"

#include <algorithm>
#include <cmath>

#include "engine/runtime/ResetRegistry.h"
#include "engine/text/Unicode.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UITextHooks.h"

namespace engine {

Handle<Material> UILabel::fontZOffMat;
Handle<Font> UILabel::OverRideFont;
Handle<Font> UILabel::defaultFont;

namespace {
// The shared overrides belong to one world.
[[maybe_unused]] const bool kResetRegistered = ResetRegistry::Add([] {
    UILabel::fontZOffMat.Reset();
    UILabel::OverRideFont.Reset();
    UILabel::defaultFont.Reset();
});

// Rounds up to whole units, so 12.2 becomes 13. The clamp comes before the cast because converting
// an out-of-range float to int is undefined; negative values, NaN and infinity give 0.
int Ceil(float v) {
    return std::isfinite(v) ? static_cast<int>(std::ceil(std::clamp(v, 0.0f, 1.0e7f))) : 0;
}
}  // namespace

void UILabel::SetText(std::string_view value) {
    if (value != text_) {
        // The new string is built before text_ is replaced, so the view may point into text_
        // itself.
        text_ = std::string(value);
        MarkAsChanged();
    }
}

Font* UILabel::font() const {
    if (Font* f = OverRideFont.Get()) {
        return f;
    }
    if (Font* f = font_.Get()) {
        return f;
    }
    if (Font* f = defaultFont.Get()) {
        return f;
    }
    return Font::Builtin();
}

template <class T>
void UILabel::ChangeSetting(T& field, const T& value) {
    if (!(field == value)) {
        field = value;
        MarkAsChanged();
    }
}

void UILabel::SetFont(Font* f) {
    if (f != font_.Get()) {
        font_ = Handle<Font>(f);
        MarkAsChanged();
        Rejoin();
    }
}

void UILabel::SetFontSize(int size) {
    // Clamped before the comparison: asking for 300 on a label already at 256 changes nothing.
    ChangeSetting(fontSize_, std::clamp(size, 1, 256));
}

void UILabel::SetFontStyle(FontStyle s) {
    ChangeSetting(fontStyle_, s);
}

void UILabel::SetAlignment(Alignment a) {
    if (a == alignment_ && !forceChangeAlignment) {
        return;
    }
    if (isFlipVertDone) {
        if (a == Alignment::Left) {
            a = Alignment::Right;
        } else if (a == Alignment::Right) {
            a = Alignment::Left;
        } else if (a == Alignment::Automatic) {
            const float px = pivotOffset().x;
            // Automatic has to be resolved here, since effectiveAlignment() would pick the
            // unmirrored side. A pivot x of 0 would give Left, so Right is stored; a central pivot
            // stays Automatic.
            a = px < 0.25f ? Alignment::Right : px > 0.75f ? Alignment::Left : Alignment::Automatic;
        }
    }
    alignment_ = a;
    MarkAsChanged();
    ProcessText();
}

void UILabel::SetSupportEncoding(bool v) {
    ChangeSetting(encoding_, v);
}

void UILabel::SetMaxLineCount(int v) {
    ChangeSetting(maxLineCount_, std::max(0, v));
}

void UILabel::SetOverflowMethod(Overflow o) {
    ChangeSetting(overflow_, o);
}

void UILabel::SetOverflowEllipsis(bool v) {
    ChangeSetting(ellipsis_, v);
}

void UILabel::SetSpacing(int x, int y) {
    if (x != spacingX_ || y != spacingY_) {
        spacingX_ = x;
        spacingY_ = y;
        MarkAsChanged();
    }
}

void UILabel::SetEffectStyle(Effect e) {
    ChangeSetting(effect_, e);
}

void UILabel::SetEffectColor(const Color& c) {
    ChangeSetting(effectColor_, c);
}

void UILabel::SetEffectDistance(const Vector2& d) {
    ChangeSetting(effectDistance_, d);
}

void UILabel::MarkAsChanged() {
    shouldBeProcessed_ = true;
    UIWidget::MarkAsChanged();
}

UILabel::Alignment UILabel::effectiveAlignment() const {
    if (alignment_ != Alignment::Automatic) {
        return alignment_;
    }
    const float px = pivotOffset().x;
    // Pivot x 0 gives Left, 0.5 Center and 1 Right; exactly 0.25 or 0.75 still counts as Center.
    return px < 0.25f ? Alignment::Left : px > 0.75f ? Alignment::Right : Alignment::Center;
}

UITextSettings UILabel::textSettings() const {
    UITextSettings s;
    s.font = font();
    s.fontSize = fontSize_;
    s.style = fontStyle_;
    s.spacingX = static_cast<float>(spacingX_);
    s.spacingY = static_cast<float>(spacingY_);
    // The large number stands for no limit. ResizeFreely lifts it in both directions, while
    // ResizeHeight still wraps at the label's width.
    s.regionWidth = overflow_ == Overflow::ResizeFreely ? 1000000 : width_;
    s.regionHeight = overflow_ == Overflow::ResizeFreely || overflow_ == Overflow::ResizeHeight
                         ? 1000000
                         : height_;
    s.maxLines = maxLineCount_;
    s.encoding = encoding_;
    s.separateText = separateText;
    s.alignment = effectiveAlignment();
    s.lineWidth = static_cast<float>(width_);
    s.tint = color();
    return s;
}

void UILabel::ProcessInternal() {
    // Cleared before the hook runs, so a hook that reads processedText() does not start processing
    // again, and a setting it changes leaves the label marked.
    shouldBeProcessed_ = false;
    Font* f = font();
    UITextSettings s = textSettings();
    std::u16string text = Unicode::FromUtf8(text_);
    mBaseLevel = 0;
    if (UITextHooks::labelText) {
        mBaseLevel = UITextHooks::labelText(*this, text);
    }
    const bool useEllipsis = ellipsis_ && overflow_ == Overflow::ClampContent;
    int size = fontSize_;
    // Only ShrinkContent goes round more than once, one size down each time. With size 16 and text
    // that first fits at 13, it tries 16, 15, 14 and 13; at size 1 it stops even if the text does
    // not fit.
    for (;;) {
        s.fontSize = size;
        f->RequestCharactersInTexture(text, size, fontStyle_);
        const bool fits =
            mBaseLevel != 0 && UITextHooks::wrapRightToLeft
                ? UITextHooks::wrapRightToLeft(*this, s, text, processed_, useEllipsis)
                : UIText::WrapText(s, text, processed_, mSupportInputting, useEllipsis);
        if (fits || overflow_ != Overflow::ShrinkContent || size <= 1) {
            break;
        }
        --size;
    }
    finalFontSize_ = size;
    // s still holds the last size tried, so the measurement matches the wrapped text.
    printedSize_ = UIText::CalculatePrintedSize(s, processed_);
    if (overflow_ == Overflow::ResizeFreely) {
        width_ = std::max(Ceil(printedSize_.x), minWidth());
        height_ = std::max(Ceil(printedSize_.y), minHeight());
    } else if (overflow_ == Overflow::ResizeHeight) {
        height_ = std::max(Ceil(printedSize_.y), minHeight());
    }
    printedFont_ = f;
    // Read after the glyph requests, so a version change they cause is not mistaken by OnUpdate()
    // for a later one.
    printedVersion_ = f->textureVersion();
}

void UILabel::ProcessText() {
    const int w = width_;
    const int h = height_;
    ProcessInternal();
    // The base version is called on purpose: this class's override would set shouldBeProcessed_
    // again and the text would be processed twice.
    UIWidget::MarkAsChanged();
    if ((w != width_ || h != height_) && onChange) {
        onChange(this);
    }
}

const std::u16string& UILabel::processedText() {
    if (shouldBeProcessed_) {
        ProcessText();
    }
    return processed_;
}

Vector2 UILabel::printedSize() {
    if (shouldBeProcessed_) {
        ProcessText();
    }
    return printedSize_;
}

int UILabel::finalFontSize() {
    if (shouldBeProcessed_) {
        ProcessText();
    }
    return finalFontSize_;
}

Vector2 UILabel::BlockOffset() const {
    // The block of lines sits at the label's left edge (alignment works within the width)
    // and is placed vertically by the pivot: at the top, centred, or at the bottom.
    const Vector4 d = UIWidget::drawingDimensions();
    const float py = pivotOffset().y;
    const float free = static_cast<float>(height_) - printedSize_.y;
    // Rounded to a whole unit. With height 100, printed height 40 and pivot y 0.5, free is 60 and
    // the block starts 30 below the top edge. Text taller than the label makes free negative, so
    // with pivot y 0 the block sticks out above the top and its bottom stays on the lower edge.
    const float down = std::floor(free * (1.0f - py) + 0.5f);
    return {d.x, d.w - down};
}

void UILabel::ApplyOffset(std::vector<Vector3>& verts, size_t start, bool considerFlip) const {
    const Vector2 o = BlockOffset();
    const bool flip = considerFlip && isflipVert && UIHooks::IsRightToLeft();
    // The sum of the label's left and right edges in local space, so span - x mirrors x within the
    // rectangle. For width 200 and pivot x 0, span is 200 and x 30 becomes 170; for a central
    // pivot it is 0 and x just changes sign.
    const float span = (1.0f - 2.0f * pivotOffset().x) * static_cast<float>(width_);
    for (size_t i = start; i < verts.size(); ++i) {
        verts[i].x += o.x;
        verts[i].y += o.y;
        if (flip) {
            verts[i].x = span - verts[i].x;
        }
    }
}

void UILabel::OnFill(UIGeometry& g) {
    if (shouldBeProcessed_) {
        // Not ProcessText(): filling must not mark the widget changed again or call onChange.
        ProcessInternal();
    }
    if (processed_.empty()) {
        return;
    }
    // Rebuilt because processing may have changed width_, which alignment uses. textSettings()
    // carries the requested font size, so the final one is put in its place.
    UITextSettings s = textSettings();
    s.fontSize = finalFontSize_;
    const size_t start = g.verts.size();
    UIText::Print(s, processed_, g);
    const size_t end = g.verts.size();
    ApplyOffset(g.verts, start, false);
    if (effect_ == Effect::None || end == start) {
        return;
    }
    // Shadow and outline copies go first, so the text draws over them.
    const float dx = effectDistance_.x;
    const float dy = effectDistance_.y;
    static const float kDirs[8][2] = {{1, -1}, {-1, 1}, {1, 1},  {-1, -1},
                                      {1, 0},  {-1, 0}, {0, -1}, {0, 1}};
    // Copies take the rows of kDirs from the top: a shadow uses the first, an outline the four
    // diagonals, and Outline8 adds the four straight directions.
    const int copies = effect_ == Effect::Shadow ? 1 : effect_ == Effect::Outline ? 4 : 8;
    for (int k = 0; k < copies; ++k) {
        for (size_t i = start; i < end; ++i) {
            // Copied by value, because push_back can reallocate the array and leave a reference
            // dangling.
            const Vector3 v = g.verts[i];
            g.verts.push_back({v.x + kDirs[k][0] * dx, v.y + kDirs[k][1] * dy, v.z});
            g.uvs.push_back(g.uvs[i]);
            Color32 c(effectColor_);
            // Scales the effect's alpha by the glyph's, so faded text has an equally faded effect:
            // 255 with 128 gives 128, and 128 with 128 gives 64. The product is computed as int
            // and does not overflow.
            c.a = static_cast<uint8_t>(c.a * g.cols[i].a / 255);
            g.cols.push_back(c);
        }
    }
    const auto mid = static_cast<ptrdiff_t>(end);
    const auto first = static_cast<ptrdiff_t>(start);
    // All three arrays turn by the same amount to keep positions, uvs and colors paired. Four text
    // vertices with an Outline make 20, and the text ends up at 16 to 19. Vertices before start
    // belong to earlier content and stay put.
    std::rotate(g.verts.begin() + first, g.verts.begin() + mid, g.verts.end());
    std::rotate(g.uvs.begin() + first, g.uvs.begin() + mid, g.uvs.end());
    std::rotate(g.cols.begin() + first, g.cols.begin() + mid, g.cols.end());
}

size_t UILabel::EstimateVertexCount() const {
    const size_t copies = effect_ == Effect::None      ? 1
                          : effect_ == Effect::Shadow  ? 2
                          : effect_ == Effect::Outline ? 5
                                                       : 9;
    // text_ is counted in UTF-8 bytes, which are never fewer than its UTF-16 units. Five ASCII
    // letters with a shadow give 5 * 4 * 2 = 40.
    return std::max<size_t>(4, text_.size() * 4 * copies);
}

void UILabel::OnUpdate() {
    UIWidget::OnUpdate();
    // A new font, or glyphs moved in the font's texture: print again.
    const Font* f = font();
    if (f != printedFont_ || (f && f->textureVersion() != printedVersion_)) {
        MarkAsChanged();
        // Recorded here as well as in ProcessInternal(), so a label that is not drawn before the
        // next update does not mark itself every time.
        printedFont_ = f;
        printedVersion_ = f ? f->textureVersion() : 0;
        Rejoin();
    }
}

void UILabel::PrintOverlay(int caret, int selStart, int selEnd, UIGeometry* caretGeom,
                           UIGeometry* highlight, const Color& caretColor,
                           const Color& highlightColor) {
    if (shouldBeProcessed_) {
        ProcessText();
    }
    UITextSettings s = textSettings();
    s.fontSize = finalFontSize_;
    // The geometry may already hold vertices; only those added after these positions are moved
    // into the label's space. Either pointer may be null.
    const size_t c0 = caretGeom ? caretGeom->verts.size() : 0;
    const size_t h0 = highlight ? highlight->verts.size() : 0;
    UIText::PrintCaretAndSelection(s, processed_, caret, selStart, selEnd, caretGeom, highlight,
                                   Color32(caretColor), Color32(highlightColor));
    if (caretGeom) {
        ApplyOffset(caretGeom->verts, c0, true);
    }
    if (highlight) {
        ApplyOffset(highlight->verts, h0, true);
    }
}

// Undoes ApplyOffset() in reverse order: that adds the offset and then mirrors, so here the
// mirroring comes off first. Both must use the same formula, or clicks on mirrored labels would
// hit the wrong character.
Vector2 UILabel::BlockPoint(const Vector3& worldPos) const {
    Vector3 local = transform()->InverseTransformPoint(worldPos);
    if (isflipVert && UIHooks::IsRightToLeft()) {
        local.x = (1.0f - 2.0f * pivotOffset().x) * static_cast<float>(width_) - local.x;
    }
    const Vector2 o = BlockOffset();
    return {local.x - o.x, local.y - o.y};
}

int UILabel::GetCharacterIndexAtPosition(const Vector3& worldPos, bool precise) {
    if (shouldBeProcessed_) {
        ProcessText();
    }
    const Vector2 p = BlockPoint(worldPos);
    UITextSettings s = textSettings();
    s.fontSize = finalFontSize_;
    std::vector<Vector3> verts;
    std::vector<int> indices;
    UIText::PrintExactCharacterPositions(s, processed_, verts, indices);
    return precise ? UIText::GetExactCharacterIndex(verts, indices, p)
                   : UIText::GetApproximateCharacterIndex(verts, indices, p,
                                                          static_cast<int>(processed_.size()));
}

int UILabel::GetNearestCharacter(const Vector3& worldPos, bool& rightHalf) {
    rightHalf = false;
    if (shouldBeProcessed_) {
        ProcessText();
    }
    const Vector2 p = BlockPoint(worldPos);
    UITextSettings s = textSettings();
    s.fontSize = finalFontSize_;
    std::vector<Vector3> verts;
    std::vector<int> indices;
    UIText::PrintExactCharacterPositions(s, processed_, verts, indices);
    float bestDy = 1e30f;
    float bestDx = 1e30f;
    int best = -1;
    // Each character has two vertices, its cell's low corner at 2k and its high corner at 2k + 1.
    for (size_t k = 0; k < indices.size() && 2 * k + 1 < verts.size(); ++k) {
        const Vector3& a = verts[2 * k];
        const Vector3& b = verts[2 * k + 1];
        const float dy = p.y < a.y ? a.y - p.y : p.y > b.y ? p.y - b.y : 0.0f;
        const float mid = 0.5f * (a.x + b.x);
        const float dx = p.x < a.x ? a.x - p.x : p.x > b.x ? p.x - b.x : 0.0f;
        // The line decides before the column: a cell with dy 0 beats one with dy 12 however far
        // across it is. The 0.01 tolerance treats cells of one line as level despite float error,
        // and on equal dx the earlier cell stays.
        if (dy < bestDy - 0.01f || (std::fabs(dy - bestDy) <= 0.01f && dx < bestDx)) {
            bestDy = dy;
            bestDx = dx;
            best = indices[k];
            rightHalf = p.x > mid;
        }
    }
    return best;
}

Material* UILabel::material() const {
    if (Material* m = UIWidget::material()) {
        return m;
    }
    Font* f = font();
    return f ? f->material() : nullptr;
}

Texture* UILabel::mainTexture() const {
    Font* f = font();
    return f ? f->texture() : nullptr;
}

Shader* UILabel::shader() const {
    const Material* m = material();
    return m ? m->shader() : nullptr;
}

void UILabel::MakePixelPerfect() {
    if (overflow_ == Overflow::ResizeFreely) {
        // The size has to follow the text before the base class adjusts the rectangle.
        ProcessText();
    }
    UIWidget::MakePixelPerfect();
}

void UILabel::StartArabicInit() {
    UIWidget::StartArabicInit();
    // Runs once per label, as a second pass would swap the sides back. isFlipVertDone is set first
    // because SetAlignment() reads it to swap, and the force flag is needed because passing the
    // stored alignment would otherwise return early.
    if (isflipVert && UIHooks::IsRightToLeft() && !isFlipVertDone) {
        isFlipVertDone = true;
        forceChangeAlignment = true;
        SetAlignment(alignment_);
        forceChangeAlignment = false;
    }
}

}  // namespace engine
