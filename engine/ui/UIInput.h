#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Color.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/Vector3.h"
#include "engine/ui/UIDelegateList.h"
#include "engine/ui/UIEventHandler.h"
#include "engine/ui/UIInputOverlay.h"
#include "engine/ui/UIKeyboard.h"
#include "engine/ui/UILabel.h"

namespace engine {

enum class UIInputType { Standard = 0, AutoCorrect = 1, Password = 2 };
inline auto EnumNames(UIInputType) {
    return EnumList<UIInputType>{{"Standard", UIInputType::Standard},
                                 {"AutoCorrect", UIInputType::AutoCorrect},
                                 {"Password", UIInputType::Password}};
}

enum class UIInputValidation {
    None = 0,
    Integer = 1,
    Float = 2,
    Alphanumeric = 3,
    Username = 4,
    Name = 5,
    Filename = 6
};
inline auto EnumNames(UIInputValidation) {
    return EnumList<UIInputValidation>{{"None", UIInputValidation::None},
                                       {"Integer", UIInputValidation::Integer},
                                       {"Float", UIInputValidation::Float},
                                       {"Alphanumeric", UIInputValidation::Alphanumeric},
                                       {"Username", UIInputValidation::Username},
                                       {"Name", UIInputValidation::Name},
                                       {"Filename", UIInputValidation::Filename}};
}

// The soft keyboard's layout (the platform's numbering).
enum class UIKeyboardType {
    Default = 0,
    ASCIICapable = 1,
    NumbersAndPunctuation = 2,
    URL = 3,
    NumberPad = 4,
    PhonePad = 5,
    NamePhonePad = 6,
    EmailAddress = 7
};
inline auto EnumNames(UIKeyboardType) {
    return EnumList<UIKeyboardType>{
        {"Default", UIKeyboardType::Default},
        {"ASCIICapable", UIKeyboardType::ASCIICapable},
        {"NumbersAndPunctuation", UIKeyboardType::NumbersAndPunctuation},
        {"URL", UIKeyboardType::URL},
        {"NumberPad", UIKeyboardType::NumberPad},
        {"PhonePad", UIKeyboardType::PhonePad},
        {"NamePhonePad", UIKeyboardType::NamePhonePad},
        {"EmailAddress", UIKeyboardType::EmailAddress}};
}

// What the return key does in a multi-line input (a single-line one always submits).
enum class UIInputReturnKey { Default = 0, Submit = 1, NewLine = 2 };
inline auto EnumNames(UIInputReturnKey) {
    return EnumList<UIInputReturnKey>{{"Default", UIInputReturnKey::Default},
                                      {"Submit", UIInputReturnKey::Submit},
                                      {"NewLine", UIInputReturnKey::NewLine}};
}

// A text input: a value shown on `label` (the default text while it is empty and not
// selected), with the caret and the selection drawn over and under the label while it is
// selected (UIInputOverlay children of the label), edited while selected through keys (UICamera
// sends them) and, on the phone platforms, a soft keyboard opened on the frame after the selection
// (UIHooks:: keyboardSource, else the engine's touch-screen keyboard). Caret and selection count
// UTF-16 units of the value: the caret is `selectionEnd`, the selection runs between
// `selectionStart` and it. Every change of the value runs `onChange`; a return key in a
// single-line input (or as the multi-line input's submit key) runs `onSubmit`. Closing the
// keyboard deselects without submitting.
class UIInput : public Behaviour, public UIEventHandler {
    ENGINE_CREATABLE_TYPE(UIInput, Behaviour, "Engine.UIInput")

public:
    using InputType = UIInputType;
    using Validation = UIInputValidation;
    using KeyboardType = UIKeyboardType;
    using OnReturnKey = UIInputReturnKey;
    // A custom validator: the character to insert at `pos` of `text` (0 refuses it).
    using Validator = std::function<char32_t(const std::u16string& text, int pos, char32_t ch)>;

    Handle<UILabel> label;
    InputType inputType = InputType::Standard;
    Validation validation = Validation::None;
    KeyboardType keyboardType = KeyboardType::Default;
    OnReturnKey onReturnKey = OnReturnKey::Default;
    // Stored for the desktop build's scripts; the toolkit does not read it.
    OnReturnKey onPCReturnKey = OnReturnKey::Default;
    // The soft keyboard's own text box is not shown.
    bool hideInput = false;
    bool selectAllTextOnFocus = true;
    // The shown text goes through the right-to-left text path (DisplayText).
    bool isSupportArabic = false;
    // An empty selected input keeps showing its default text (in the active colour).
    bool notClearWhenClick = false;
    // UTF-16 units at most; 0 for no limit.
    int characterLimit = 0;
    Color activeTextColor{1.0f, 1.0f, 1.0f, 1.0f};
    Color caretColor{1.0f, 1.0f, 1.0f, 0.8f};
    Color selectionColor{1.0f, 223.0f / 255.0f, 141.0f / 255.0f, 0.5f};
    UIDelegateList onSubmit;
    UIDelegateList onChange;
    Validator onValidate;
    // Up and Down call these instead of moving the caret when set.
    std::function<void()> onUpArrow;
    std::function<void()> onDownArrow;

    // The value (UTF-8).
    const std::string& value() const { return valueUtf8_; }
    void SetValue(const std::string& v) { Set(v, true); }
    // Validated and cut to the limit; the caret goes to the end; `notify` runs onChange
    // when it changed.
    void Set(const std::string& v, bool notify = true);
    const std::u16string& value16() const { return value_; }
    const std::string& defaultText() const { return defaultText_; }
    void SetDefaultText(const std::string& text);

    bool isSelected() const { return selected_; }
    // True selects it through the UI camera; false deselects it as the toolkit does.
    void SetSelected(bool value);
    void RemoveFocus() { SetSelected(false); }
    // Deselects it whatever a subclass does with the toolkit's deselection.
    void Deselect();

    int cursorPosition() const { return selEnd_; }
    void SetCursorPosition(int pos);
    int selectionStart() const { return selStart_; }
    void SetSelectionStart(int pos);
    int selectionEnd() const { return selEnd_; }
    void SetSelectionEnd(int pos);
    bool hasSelection() const { return selStart_ != selEnd_; }
    std::string selectedText() const;
    void SelectAll();

    // Typing: replaces the selection with `text` (validated, within the limit; line breaks
    // only in a multi-line input), the caret after it.
    void Insert(const std::string& text);
    // Deletes `units` UTF-16 units left of the caret in one step (a selection goes first,
    // as one of them).
    void DeleteLeft(int units);
    // The return path: in a multi-line input a line break unless this is the submit key
    // (the return-key mode, flipped by ctrl); otherwise `text` without line breaks is
    // inserted and the input submits.
    void CheckReturnKey(const std::string& text, bool ctrl);
    // One key ("backspace", "delete", "left", "right", "up", "down", "home", "end", "a" with
    // ctrl, the UI camera's submit keys, "escape"); true when it was handled.
    bool ProcessEvent(std::string_view key);
    void Submit();

    // The soft keyboard while one is open.
    UIKeyboard* keyboard() const { return keyboard_.get(); }
    // The text the label shows now (before DisplayText).
    const std::u16string& shownText() const { return shown_; }
    // The caret and selection overlays; null before the first selection with a label.
    UIInputOverlay* caretOverlay() const { return caretOverlay_.Get(); }
    UIInputOverlay* selectionOverlay() const { return selectionOverlay_.Get(); }

    // The input whose notice runs; null otherwise.
    static UIInput* current();
    // The selected input; null when none.
    static UIInput* selection();

    void OnSelect(bool selected) override;
    void OnPress(bool isPressed) override;
    void OnDrag(const Vector2& delta) override;
    void OnKey(std::string_view key) override;

    static void DeclareFields(Fields<UIInput>& f) {
        f.Field("label", &UIInput::label);
        f.Field("value", &UIInput::valueUtf8_);
        f.Field("defaultText", &UIInput::defaultText_);
        f.Field("inputType", &UIInput::inputType);
        f.Field("validation", &UIInput::validation);
        f.Field("keyboardType", &UIInput::keyboardType);
        f.Field("onReturnKey", &UIInput::onReturnKey);
        f.Field("onPCReturnKey", &UIInput::onPCReturnKey);
        f.Field("hideInput", &UIInput::hideInput);
        f.Field("selectAllTextOnFocus", &UIInput::selectAllTextOnFocus);
        f.Field("isSupportArabic", &UIInput::isSupportArabic);
        f.Field("notClearWhenClick", &UIInput::notClearWhenClick);
        f.Field("characterLimit", &UIInput::characterLimit);
        f.Field("activeTextColor", &UIInput::activeTextColor);
        f.Field("caretColor", &UIInput::caretColor);
        f.Field("selectionColor", &UIInput::selectionColor);
        f.Field("onSubmit", &UIInput::onSubmit);
        f.Field("onChange", &UIInput::onChange);
        f.AfterRead(&UIInput::ValueRead);
        f.Method("Submit", &UIInput::Submit);
        f.Method("RemoveFocus", &UIInput::RemoveFocus);
    }

protected:
    void OnStart() override;
    void OnFrame() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnPause(bool paused) override;

    // The toolkit selected or deselected it (a press elsewhere, another selection).
    // Subclasses that keep their focus override the deselection.
    virtual void OnSelectEvent();
    virtual void OnDeselectEvent();

    // Extension points. Whether the label wraps lines (a return then types a line break):
    // a label with a line limit other than one.
    virtual bool LabelIsMultiline() const;
    // The caret position (UTF-16 units of the value) under a world point on the label: the
    // side of the nearest character the point is on, in the character's own direction; the
    // end without a label.
    virtual int CharacterIndexAt(const Vector3& world) const;
    // Caret and selection moved or the text changed: positions in units of shownText().
    // Draws them on the overlays while selected.
    virtual void OnCaretChanged(int caret, int selectionStart, int selectionEnd);
    // The text put on the label (the text path's shaping and reordering goes here), and
    // for each of its UTF-16 units the unit of `shown` it shows (-1: none).
    virtual std::string DisplayText(const std::u16string& shown,
                                    std::vector<int>& sourceOfUnit) const;

    // The real deselection (also what Deselect() runs).
    void DoDeselect();
    void UpdateLabel();

private:
    void ValueRead();
    void Changed(bool notify);
    void ClampSelection();
    void OpenKeyboard();
    void ApplyKeyboard();
    void ApplyEdit(const UIKeyboardEdit& e);
    std::u16string Sanitize(std::u16string_view text, std::u16string_view before,
                            size_t room) const;
    char32_t ValidateChar(const std::u16string& text, int pos, char32_t ch) const;
    int PrevPosition(int pos) const;
    int NextPosition(int pos) const;
    // Deletes [from, to) of the value.
    void Erase(int from, int to);

    // Where the label's printed characters come from: for each unit of its processedText()
    // the unit of shown_ (-1: a line break the wrap added, or text the path made up).
    void MapPrinted() const;
    // Units of shown_ that printed unit `o` shows, from its source on.
    int PrintedSourceEnd(int o) const;
    int PrintedLength(int o) const;
    // The printed unit belongs to a right-to-left run.
    bool PrintedRightToLeft(int o) const;
    // The printed index the caret before shown_ unit `pos` is drawn at.
    int PrintedCaret(int pos) const;
    int ShownToValue(int pos) const;
    void EnsureOverlays();
    void HideOverlays();

    std::u16string value_;
    std::string valueUtf8_;
    std::string defaultText_;
    std::u16string shown_;
    std::u16string composition_;  // a whole-text keyboard's, shown at the caret
    int selStart_ = 0;
    int selEnd_ = 0;
    bool selected_ = false;
    bool openPending_ = false;
    int selectFrame_ = -1;
    bool started_ = false;
    bool pressed_ = false;
    Color labelColor_;
    std::shared_ptr<UIKeyboard> keyboard_;
    std::string keyboardText_;  // a whole-text keyboard's text as last taken
    std::string keyboardComposition_;

    bool showingDefault_ = true;
    std::vector<int> labelSource_;            // label text unit -> shown_ unit
    std::u16string labelText_;                // the label's text as set
    mutable std::u16string printed_;          // the label's processedText() as mapped
    mutable std::vector<int> printedSource_;  // printed_ unit -> shown_ unit
    mutable std::vector<char> shownPrinted_;  // shown_ units some printed unit shows
    std::vector<std::pair<int, int>> spans_;  // scratch of the selection's printed spans
    Handle<UIInputOverlay> caretOverlay_;
    Handle<UIInputOverlay> selectionOverlay_;
};

}  // namespace engine
