#pragma once

#include <string>
#include <string_view>

#include "engine/object/Color.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/Vector2.h"
#include "engine/ui/Font.h"
#include "engine/ui/UIText.h"
#include "engine/ui/UIWidget.h"

namespace engine {

enum class UILabelOverflow {
    ShrinkContent = 0,
    ClampContent = 1,
    ResizeFreely = 2,
    ResizeHeight = 3
};
inline auto EnumNames(UILabelOverflow) {
    return EnumList<UILabelOverflow>{{"ShrinkContent", UILabelOverflow::ShrinkContent},
                                     {"ClampContent", UILabelOverflow::ClampContent},
                                     {"ResizeFreely", UILabelOverflow::ResizeFreely},
                                     {"ResizeHeight", UILabelOverflow::ResizeHeight}};
}

enum class UILabelEffect { None = 0, Shadow = 1, Outline = 2, Outline8 = 3 };
inline auto EnumNames(UILabelEffect) {
    return EnumList<UILabelEffect>{{"None", UILabelEffect::None},
                                   {"Shadow", UILabelEffect::Shadow},
                                   {"Outline", UILabelEffect::Outline},
                                   {"Outline8", UILabelEffect::Outline8}};
}

// A text widget. Its text is processed (the framework's text path, then wrapped into the
// rectangle or the rectangle fitted to it, by the overflow mode) when it is drawn, or at
// once by ProcessText() so its size is known right away; then printed with the label's
// font, size, alignment and effects.
class UILabel : public UIWidget {
    ENGINE_CREATABLE_TYPE(UILabel, UIWidget, "Engine.UILabel")

public:
    using Overflow = UILabelOverflow;
    using Effect = UILabelEffect;
    using Alignment = UITextAlignment;

    // Shared overrides for every label: a material with a depth offset and a font.
    static Handle<Material> fontZOffMat;
    static Handle<Font> OverRideFont;
    // Font of labels without their own (the built-in font when empty).
    static Handle<Font> defaultFont;

    const std::string& text() const { return text_; }
    void setText(const std::string& value) { SetText(value); }
    void SetText(std::string_view value);
    const Color& color() const { return UIWidget::color(); }
    void setColor(const Color& value) { SetColor(value); }

    // OverRideFont, else the label's, else the default, else the built-in font.
    Font* font() const;
    Font* trueTypeFont() const { return font_.Get(); }
    void SetFont(Font* f);
    int fontSize() const { return fontSize_; }
    void SetFontSize(int size);
    FontStyle fontStyle() const { return fontStyle_; }
    void SetFontStyle(FontStyle s);
    Alignment alignment() const { return alignment_; }
    // Right-to-left mirrored labels (isFlipVertDone) swap left and right, and resolve
    // Automatic against the side of their pivot.
    void SetAlignment(Alignment a);
    bool supportEncoding() const { return encoding_; }
    void SetSupportEncoding(bool v);
    int maxLineCount() const { return maxLineCount_; }
    void SetMaxLineCount(int v);
    Overflow overflowMethod() const { return overflow_; }
    void SetOverflowMethod(Overflow o);
    bool overflowEllipsis() const { return ellipsis_; }
    void SetOverflowEllipsis(bool v);
    int spacingX() const { return spacingX_; }
    int spacingY() const { return spacingY_; }
    void SetSpacing(int x, int y);
    Effect effectStyle() const { return effect_; }
    void SetEffectStyle(Effect e);
    const Color& effectColor() const { return effectColor_; }
    void SetEffectColor(const Color& c);
    const Vector2& effectDistance() const { return effectDistance_; }
    void SetEffectDistance(const Vector2& d);

    // Processes the text now: afterwards processedText(), printedSize() and (for the resizing
    // overflow modes) the size are current.
    void ProcessText();
    // The text as wrapped for printing.
    const std::u16string& processedText();
    Vector2 printedSize();
    // The size the text prints at (smaller when ShrinkContent had to shrink it).
    int finalFontSize();
    // The settings the text is laid out with (for the framework's right-to-left wrap).
    UITextSettings textSettings() const;
    // The alignment Automatic resolves to for this label's pivot.
    Alignment effectiveAlignment() const;

    // Caret before `caret` and a highlight over [selStart, selEnd) of processedText(), in the
    // label's local space.
    void PrintOverlay(int caret, int selStart, int selEnd, UIGeometry* caretGeom,
                      UIGeometry* highlight, const Color& caretColor, const Color& highlightColor);
    // Index into processedText() at a world position: the character under it (`precise`,
    // -1 when none) or the closest caret position.
    int GetCharacterIndexAtPosition(const Vector3& worldPos, bool precise);
    // The character of processedText() whose cell is closest to a world position (the
    // cell's line first, then across), and whether the position lies right of the cell's
    // middle in the unmirrored layout; -1 when nothing is printed.
    int GetNearestCharacter(const Vector3& worldPos, bool& rightHalf);
    // Moves text-block vertices [start, end) to the label's local space; with `considerFlip`
    // also mirrors them as a right-to-left mirrored widget is.
    void ApplyOffset(std::vector<Vector3>& verts, size_t start, bool considerFlip) const;

    Material* material() const override;
    Texture* mainTexture() const override;
    Shader* shader() const override;
    void MarkAsChanged() override;
    // ResizeFreely labels take their printed size.
    void MakePixelPerfect() override;
    void StartArabicInit() override;

    // The framework's text-path switches (read by its hooks).
    bool AutoFixArabic = false;
    bool isCustomLabel = false;
    int arabicType = 0;
    bool considerEast = false;
    bool considerZOff = false;
    bool separateText = false;
    // Set while a text input edits this label (its wrap keeps every character).
    bool mSupportInputting = false;
    // Level of the last processing (0 left to right, else right to left).
    int mBaseLevel = 0;
    bool forceChangeAlignment = false;
    bool isFlipVertDone = false;

    static void DeclareFields(Fields<UILabel>& f) {
        f.Field("text", &UILabel::text_);
        f.Field("trueTypeFont", &UILabel::font_);
        f.Field("fontSize", &UILabel::fontSize_);
        f.Field("fontStyle", &UILabel::fontStyle_);
        f.Field("alignment", &UILabel::alignment_);
        f.Field("encoding", &UILabel::encoding_);
        f.Field("maxLineCount", &UILabel::maxLineCount_);
        f.Field("overflowMethod", &UILabel::overflow_);
        f.Field("overflowEllipsis", &UILabel::ellipsis_);
        f.Field("spacingX", &UILabel::spacingX_);
        f.Field("spacingY", &UILabel::spacingY_);
        f.Field("effectStyle", &UILabel::effect_);
        f.Field("effectColor", &UILabel::effectColor_);
        f.Field("effectDistance", &UILabel::effectDistance_);
        f.Field("AutoFixArabic", &UILabel::AutoFixArabic);
        f.Field("isCustomLabel", &UILabel::isCustomLabel);
        f.Field("arabicType", &UILabel::arabicType);
        f.Field("separateText", &UILabel::separateText);
        f.Field("considerEast", &UILabel::considerEast);
        f.Field("considerZOff", &UILabel::considerZOff);
    }

protected:
    void OnFill(UIGeometry& g) override;
    size_t EstimateVertexCount() const override;
    void OnUpdate() override;

private:
    // Stores a setting; a change marks the label for printing again.
    template <class T>
    void ChangeSetting(T& field, const T& value);
    void ProcessInternal();
    Vector2 BlockOffset() const;
    // A world position in the printed block's space (mirrored back when the label is).
    Vector2 BlockPoint(const Vector3& worldPos) const;

    std::string text_;
    Handle<Font> font_;
    int fontSize_ = 16;
    FontStyle fontStyle_ = FontStyle::Normal;
    Alignment alignment_ = Alignment::Automatic;
    bool encoding_ = true;
    int maxLineCount_ = 0;
    Overflow overflow_ = Overflow::ShrinkContent;
    bool ellipsis_ = false;
    int spacingX_ = 0;
    int spacingY_ = 0;
    Effect effect_ = Effect::None;
    Color effectColor_{0, 0, 0, 1};
    Vector2 effectDistance_{1, 1};

    bool shouldBeProcessed_ = true;
    std::u16string processed_;
    Vector2 printedSize_;
    int finalFontSize_ = 16;
    const Font* printedFont_ = nullptr;
    uint32_t printedVersion_ = 0;
};

}  // namespace engine
