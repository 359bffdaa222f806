/*
 * Edits a text kept as UTF-16 units with a caret and a selection, and shows it through a label.
 * Key events and the soft keyboard change the value through Insert, Erase or Set; Changed then
 * refreshes the UTF-8 copy, the label and the listeners. UpdateLabel derives the shown text from
 * the value and keeps a map from the label's text back to it. MapPrinted extends that map to the
 * text as wrapped and reordered, so that caret, selection and taps can be converted in both
 * directions. The selected input is shared state: selecting one ends the other.
 */
#include "engine/ui/UIInput.h"

#include <algorithm>

#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/render/Camera.h"
#include "engine/runtime/Time.h"
#include "engine/text/Unicode.h"
#include "engine/ui/UICamera.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UITextHooks.h"

namespace engine {

namespace {

// Returned by reference so that CurrentScope can save and overwrite it. It is null outside a
// notice.
UIInput*& Current() {
    static UIInput* current = nullptr;
    return current;
}
// OnSelectEvent sets it; DoDeselect clears it only while it still points at the input being
// deselected.
UIInput*& Selection() {
    static UIInput* selection = nullptr;
    return selection;
}

// Sets the current input for the length of a notice.
class CurrentScope {
public:
    // The earlier input is remembered instead of null, so when a notice causes another input's
    // notice, the outer one is current again afterwards.
    explicit CurrentScope(UIInput* input) : before_(Current()) { Current() = input; }
    ~CurrentScope() { Current() = before_; }
    CurrentScope(const CurrentScope&) = delete;
    CurrentScope& operator=(const CurrentScope&) = delete;

private:
    UIInput* before_;
};

bool IsAsciiLetter(char32_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool IsDigit(char32_t c) {
    return c >= '0' && c <= '9';
}
char32_t AsciiUpper(char32_t c) {
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

bool CtrlHeld() {
    return Input::GetKey("left ctrl") || Input::GetKey("right ctrl") || Input::GetKey("left cmd") ||
           Input::GetKey("right cmd");
}
bool ShiftHeld() {
    return Input::GetKey("left shift") || Input::GetKey("right shift");
}

// The length as an int, capped so that the sum of two such counts still fits: twice 0x3fffffff is
// 0x7ffffffe.
int Units(const std::u16string& s) {
    return static_cast<int>(std::min<size_t>(s.size(), 0x3fffffff));
}

}  // namespace

UIInput* UIInput::current() {
    return Current();
}

UIInput* UIInput::selection() {
    return Selection();
}

// Rebuilds value_ from valueUtf8_ and writes the sanitized text back, so the two forms agree. It
// sends no notice and does not touch the label, which OnStart fills.
void UIInput::ValueRead() {
    value_ = Sanitize(Unicode::FromUtf8(valueUtf8_), u"", static_cast<size_t>(-1));
    valueUtf8_ = Unicode::ToUtf8(value_);
    selStart_ = selEnd_ = Units(value_);
}

void UIInput::OnStart() {
    started_ = true;
    if (UILabel* l = label.Get()) {
        // Read before UpdateLabel below, which from now on puts this colour back whenever the
        // input is not selected. Before started_ is set it leaves the label's colour alone.
        labelColor_ = l->color();
        if (defaultText_.empty() && value_.empty()) {
            // A label placed with a prompt keeps it as the default text.
            defaultText_ = l->text();
        }
    }
    UpdateLabel();
}

void UIInput::SetDefaultText(const std::string& text) {
    defaultText_ = text;
    UpdateLabel();
}

// Replaces the whole value. The room of -1 means unbounded, which makes Sanitize apply
// characterLimit itself. Text equal to the present value sends no onChange, but the caret still
// goes to the end and a composition is dropped.
void UIInput::Set(const std::string& v, bool notify) {
    std::u16string next = Sanitize(Unicode::FromUtf8(v), u"", static_cast<size_t>(-1));
    composition_.clear();
    keyboardComposition_.clear();  // read again from the keyboard
    if (next == value_) {
        selStart_ = selEnd_ = Units(value_);
        UpdateLabel();
        return;
    }
    value_ = std::move(next);
    selStart_ = selEnd_ = Units(value_);
    Changed(notify);
}

// The UTF-8 copy, the selection and the label are brought in line before the notice, so a listener
// reading this input sees the finished state. Code that alters value_ through Erase has to call
// this afterwards.
void UIInput::Changed(bool notify) {
    valueUtf8_ = Unicode::ToUtf8(value_);
    ClampSelection();
    UpdateLabel();
    if (notify) {
        CurrentScope scope(this);
        onChange.Execute();
    }
}

// Both ends are unit offsets from 0 to the length. The start may lie after the end, because
// selEnd_ is the moving caret and selStart_ the anchor; code that needs them in order takes the
// min and max.
void UIInput::ClampSelection() {
    const int n = Units(value_);
    selStart_ = std::clamp(selStart_, 0, n);
    selEnd_ = std::clamp(selEnd_, 0, n);
}

void UIInput::SetCursorPosition(int pos) {
    selStart_ = selEnd_ = pos;
    ClampSelection();
    UpdateLabel();
}

void UIInput::SetSelectionStart(int pos) {
    selStart_ = pos;
    ClampSelection();
    UpdateLabel();
}

void UIInput::SetSelectionEnd(int pos) {
    selEnd_ = pos;
    ClampSelection();
    UpdateLabel();
}

// A selection made backwards works too: start 5 and end 2 give units 2, 3 and 4.
std::string UIInput::selectedText() const {
    const int a = std::min(selStart_, selEnd_);
    const int b = std::max(selStart_, selEnd_);
    return Unicode::ToUtf8(
        std::u16string_view(value_).substr(static_cast<size_t>(a), static_cast<size_t>(b - a)));
}

void UIInput::SelectAll() {
    if (keyboard_) {
        keyboard_->FinishComposition();
    }
    selStart_ = 0;
    selEnd_ = Units(value_);
    UpdateLabel();
}

// Steps one character back without stopping between the halves of a surrogate pair: with a pair in
// units 1 and 2, position 3 gives 1. The position must not exceed the length, since the unit
// before it is read.
int UIInput::PrevPosition(int pos) const {
    if (pos <= 0) {
        return 0;
    }
    --pos;
    if (pos > 0 && Unicode::IsLowSurrogate(value_[static_cast<size_t>(pos)]) &&
        Unicode::IsHighSurrogate(value_[static_cast<size_t>(pos - 1)])) {
        --pos;
    }
    return pos;
}

// CodePointAt reports how many units the character takes, so a surrogate pair is stepped over
// whole. The result never passes the end.
int UIInput::NextPosition(int pos) const {
    const int n = Units(value_);
    if (pos >= n) {
        return n;
    }
    size_t units = 1;
    Unicode::CodePointAt(value_, static_cast<size_t>(pos), &units);
    return std::min(n, pos + static_cast<int>(units));
}

// Removes the units from `from` up to but not including `to`, and leaves the caret there. A
// reversed range is clamped to an empty one. The UTF-8 copy and the label are stale until the
// caller runs Changed.
void UIInput::Erase(int from, int to) {
    from = std::clamp(from, 0, Units(value_));
    to = std::clamp(to, from, Units(value_));
    value_.erase(static_cast<size_t>(from), static_cast<size_t>(to - from));
    selStart_ = selEnd_ = from;
}

// Gives the character to store, which may differ from the one typed, or 0 to drop it. A set
// onValidate replaces the built-in rules entirely. Sanitize passes the text accepted so far, with
// its length as the position.
char32_t UIInput::ValidateChar(const std::u16string& text, int pos, char32_t ch) const {
    if (onValidate) {
        return onValidate(text, pos, ch);
    }
    switch (validation) {
        case Validation::None:
            return ch;
        case Validation::Integer:
            if (IsDigit(ch)) {
                return ch;
            }
            return ch == '-' && pos == 0 && text.find(u'-') == std::u16string::npos ? ch : 0;
        case Validation::Float:
            if (IsDigit(ch)) {
                return ch;
            }
            if (ch == '-' && pos == 0 && text.find(u'-') == std::u16string::npos) {
                return ch;
            }
            // One decimal point is allowed, so "1.2.3" becomes "1.23".
            return ch == '.' && text.find(u'.') == std::u16string::npos ? ch : 0;
        case Validation::Alphanumeric:
            return IsAsciiLetter(ch) || IsDigit(ch) ? ch : 0;
        case Validation::Username:
            if (IsAsciiLetter(ch)) {
                return static_cast<char32_t>(Unicode::ToLower(ch));
            }
            return IsDigit(ch) || ch == '_' ? ch : 0;
        case Validation::Name: {
            // Words start upper case; one space or apostrophe between them.
            const char32_t prev = pos > 0 ? text[static_cast<size_t>(pos - 1)] : U' ';
            // Position 0 counts as following a space, so "rED fOX" becomes "Red Fox". A letter
            // after an apostrophe goes to lower case.
            if (IsAsciiLetter(ch)) {
                return prev == ' ' ? AsciiUpper(ch) : static_cast<char32_t>(Unicode::ToLower(ch));
            }
            if (ch == ' ' || ch == '\'') {
                return pos > 0 && prev != ' ' && prev != '\'' ? ch : 0;
            }
            return 0;
        }
        case Validation::Filename:
            return std::u32string_view(U"/\\:*?\"<>|").find(ch) == std::u32string_view::npos ? ch
                                                                                             : 0;
    }
    return ch;
}

// Each accepted character joins the context before the next one is checked, so the rules judge the
// text as it will stand after `before`. `room` is the number of UTF-16 units the result may take.
std::u16string UIInput::Sanitize(std::u16string_view text, std::u16string_view before,
                                 size_t room) const {
    const bool multiline = LabelIsMultiline();
    std::u16string context(before);
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        size_t units = 1;
        char32_t ch = Unicode::CodePointAt(text, i, &units);
        i += units;
        // Carriage returns go in both cases: "a\r\nb" reaches validation as "ab" for a single-line
        // label and as "a\nb" for a multi-line one.
        if (ch == '\r' || (ch == '\n' && !multiline)) {
            continue;
        }
        ch = ValidateChar(context, static_cast<int>(context.size()), ch);
        if (ch == 0) {
            continue;
        }
        std::u16string piece;
        Unicode::AppendCodePoint(piece, ch);
        // A character that fits only in part is left out whole: with one unit of room, a surrogate
        // pair ends the loop.
        if (out.size() + piece.size() > room) {
            break;
        }
        out += piece;
        context += piece;
    }
    if (characterLimit > 0 && room == static_cast<size_t>(-1) &&
        out.size() > static_cast<size_t>(characterLimit)) {
        out.resize(static_cast<size_t>(characterLimit));
        // The cut can fall inside a surrogate pair, whose lone first half is then removed. With a
        // limit of 3, two letters and a pair come out as the two letters.
        if (!out.empty() && Unicode::IsHighSurrogate(out.back())) {
            out.pop_back();
        }
    }
    return out;
}

// Replaces the selection, or inserts at the caret when nothing is selected. The selected units
// count as free room: with a limit of 10, a value of 8 and 3 selected, 5 units may come in.
void UIInput::Insert(const std::string& text) {
    const int a = std::min(selStart_, selEnd_);
    const int b = std::max(selStart_, selEnd_);
    size_t room = static_cast<size_t>(-1);
    if (characterLimit > 0) {
        const int rest = Units(value_) - (b - a);
        room = static_cast<size_t>(std::max(0, characterLimit - rest));
    }
    const std::u16string in =
        Sanitize(Unicode::FromUtf8(text),
                 std::u16string_view(value_).substr(0, static_cast<size_t>(a)), room);
    // Nothing accepted and nothing selected means no change and no notice. With a selection the
    // code goes on, so even text that is refused completely deletes the selected part.
    if (in.empty() && a == b) {
        return;
    }
    value_.replace(static_cast<size_t>(a), static_cast<size_t>(b - a), in);
    selStart_ = selEnd_ = a + Units(in);
    Changed(true);
}

// Counts UTF-16 units, and a selection uses up one of them: 3 with a selection removes it and then
// two units before it. Both steps share a single notice.
void UIInput::DeleteLeft(int units) {
    if (units <= 0) {
        return;
    }
    bool changed = false;
    if (hasSelection()) {
        Erase(std::min(selStart_, selEnd_), std::max(selStart_, selEnd_));
        changed = true;
        --units;
    }
    if (units > 0 && selEnd_ > 0) {
        const int to = selEnd_;
        Erase(std::max(0, to - units), to);
        changed = true;
    }
    if (changed) {
        Changed(true);
    }
}

// A line break is inserted only in a multi-line label, and there ctrl reverses what onReturnKey
// says. Otherwise the newlines are taken out, the rest is inserted and the input submits: "ok\n"
// enters "ok" and then submits.
void UIInput::CheckReturnKey(const std::string& text, bool ctrl) {
    if (LabelIsMultiline() && ((onReturnKey != OnReturnKey::Submit) != ctrl)) {
        Insert(text);
        return;
    }
    std::string stripped;
    stripped.reserve(text.size());
    for (char c : text) {
        if (c != '\n') {
            stripped += c;
        }
    }
    if (!stripped.empty()) {
        Insert(stripped);
    }
    Submit();
}

void UIInput::Submit() {
    CurrentScope scope(this);
    onSubmit.Execute();
}

// The result tells whether the key was consumed, not whether it changed anything: backspace at the
// start of the text still gives true.
bool UIInput::ProcessEvent(std::string_view key) {
    const bool ctrl = CtrlHeld();
    const bool shift = ShiftHeld();
    const int n = Units(value_);
    if (key == "backspace") {
        if (hasSelection()) {
            // The selection uses up the single unit, so nothing in front of it is deleted.
            DeleteLeft(1);
        } else if (selEnd_ > 0) {
            const int to = selEnd_;
            Erase(PrevPosition(to), to);
            Changed(true);
        }
        return true;
    }
    if (key == "delete") {
        if (hasSelection()) {
            DeleteLeft(1);
        } else if (selEnd_ < n) {
            const int from = selEnd_;
            Erase(from, NextPosition(from));
            Changed(true);
        }
        return true;
    }
    // The caret end always moves. Without shift the anchor follows and the selection collapses;
    // with shift the anchor stays and the selection grows or shrinks.
    auto moveTo = [&](int pos) {
        selEnd_ = pos;
        if (!shift) {
            selStart_ = pos;
        }
        ClampSelection();
        UpdateLabel();
    };
    if (key == "left") {
        // Without shift a selection first collapses to the edge on that side: for 2 to 5, left
        // goes to 2 and right to 5, with no further step.
        if (!shift && hasSelection()) {
            moveTo(std::min(selStart_, selEnd_));
        } else {
            moveTo(PrevPosition(selEnd_));
        }
        return true;
    }
    if (key == "right") {
        if (!shift && hasSelection()) {
            moveTo(std::max(selStart_, selEnd_));
        } else {
            moveTo(NextPosition(selEnd_));
        }
        return true;
    }
    if (key == "home") {
        moveTo(0);
        return true;
    }
    if (key == "end") {
        moveTo(n);
        return true;
    }
    if (key == "up" || key == "down") {
        const std::function<void()>& hook = key == "up" ? onUpArrow : onDownArrow;
        if (hook) {
            // The copy lets the hook replace or clear itself while it runs.
            std::function<void()> fn = hook;
            fn();
        } else {
            moveTo(key == "up" ? 0 : n);
        }
        return true;
    }
    if (key == "a" && ctrl) {
        SelectAll();
        return true;
    }
    const UICamera* cam = UICamera::current();
    // A current camera decides through its submit keys, and "enter" also counts when its first
    // submit key is "return". Without a camera either of the two names submits.
    const bool submitKey =
        cam ? (!key.empty() && (key == cam->submitKey0 || key == cam->submitKey1)) ||
                  (key == "enter" && cam->submitKey0 == "return")
            : key == "return" || key == "enter";
    if (submitKey) {
        CheckReturnKey("\n", ctrl);
        return true;
    }
    if (key == "escape" || (cam && (key == cam->cancelKey0 || key == cam->cancelKey1))) {
        // Cancelling only ends the editing; what was typed stays in the value.
        SetSelected(false);
        return true;
    }
    return false;
}

void UIInput::SetSelected(bool value) {
    if (value) {
        if (!selected_) {
            // The camera's selection is changed first, and its notice can come back through
            // OnSelect and set selected_. That is why the flag is tested again after the call.
            UICamera::SetSelectedObject(sceneObject());
            if (!selected_) {
                // No camera sent it (the object carries no other handler first): select here.
                OnSelect(true);
            }
        }
        return;
    }
    if (UICamera::selectedObject() == sceneObject()) {
        // Without the camera's selection on this object no notice can be expected from it, so the
        // branch below ends the editing directly.
        UICamera::SetSelectedObject(nullptr);
    } else if (selected_) {
        OnDeselectEvent();
    }
}

void UIInput::Deselect() {
    if (UICamera::selectedObject() == sceneObject()) {
        // The camera's notice takes the overridable path; the real one follows.
        UICamera::SetSelectedObject(nullptr);
    }
    // When the camera's notice has already ended the selection, this returns at once because
    // selected_ is false.
    DoDeselect();
}

void UIInput::OnSelect(bool selected) {
    if (selected) {
        OnSelectEvent();
    } else {
        OnDeselectEvent();
    }
}

void UIInput::OnSelectEvent() {
    if (!isActiveAndEnabled()) {
        return;
    }
    // Selecting it again while its keyboard is up changes nothing.
    if (selected_ && keyboard_ && keyboard_->active()) {
        return;
    }
    if (UIInput* other = Selection(); other && other != this && other->selected_) {
        // The former input is ended before Selection() changes hands, so its listeners and label
        // are settled before this one takes over.
        other->DoDeselect();
    }
    Selection() = this;
    selected_ = true;
    if (UILabel* l = label.Get()) {
        // Markup would hide what is typed; the wrap keeps every character.
        l->SetSupportEncoding(false);
        if (!l->mSupportInputting) {
            l->mSupportInputting = true;
            l->MarkAsChanged();
        }
    }
    composition_.clear();
    if (selectAllTextOnFocus) {
        selStart_ = 0;
        selEnd_ = Units(value_);
    } else {
        selStart_ = selEnd_ = Units(value_);
    }
    // Only a request: OnFrame opens the keyboard later and hands it the selection as it stands
    // then.
    openPending_ = true;
    selectFrame_ = Time::frameCount();
    UpdateLabel();
}

void UIInput::OnDeselectEvent() {
    DoDeselect();
}

// The one place where editing really ends, whichever way it was requested. selected_ goes false
// before any outside call, so a nested request returns at the first test.
void UIInput::DoDeselect() {
    if (!selected_) {
        return;
    }
    keyboardComposition_.clear();
    selected_ = false;
    openPending_ = false;
    pressed_ = false;
    if (Selection() == this) {
        Selection() = nullptr;
    }
    if (UILabel* l = label.Get(); l && l->mSupportInputting) {
        l->mSupportInputting = false;
        l->MarkAsChanged();
    }
    if (keyboard_) {
        // A tap on another input keeps the keyboard up for it.
        bool keep = false;
        if (const UICamera::MouseOrTouch* t = UICamera::currentTouch()) {
            SceneObject* next = t->pressed.Get();
            const UIInput* in = next && next != sceneObject() && next->activeInHierarchy()
                                    ? next->GetComponent<UIInput>()
                                    : nullptr;
            keep = in && in->isActiveAndEnabled();
        }
        // The member is emptied before SetActive, so code reached from that call finds no keyboard
        // on this input. The local pointer holds the keyboard until the block ends.
        std::shared_ptr<UIKeyboard> k = std::move(keyboard_);
        keyboard_.reset();
        if (!keep) {
            k->SetActive(false);
        }
    }
    composition_.clear();
    selStart_ = selEnd_ = Units(value_);
    UpdateLabel();
}

void UIInput::OnPress(bool isPressed) {
    // True only for a press on an input that is already selected. OnDrag depends on it, so a drag
    // that began otherwise leaves the selection alone.
    pressed_ = isPressed && selected_;
    if (!isPressed || !selected_) {
        return;
    }
    // A tap into the text places the caret; a composition in progress ends first.
    if (keyboard_) {
        keyboard_->FinishComposition();
        // Takes over what the finished composition left in the keyboard before the tap is
        // measured, so the caret is placed in the up-to-date text.
        ApplyKeyboard();
    }
    const UICamera::MouseOrTouch* t = UICamera::currentTouch();
    const Camera* cam = UICamera::currentCamera();
    if (t && cam) {
        SetCursorPosition(
            CharacterIndexAt(cam->ScreenToWorldPoint(Vector3(t->pos.x, t->pos.y, 0.0f))));
    }
}

void UIInput::OnDrag(const Vector2& delta) {
    (void)delta;
    const UICamera::MouseOrTouch* t = UICamera::currentTouch();
    const Camera* cam = UICamera::currentCamera();
    if (pressed_ && selected_ && t && cam) {
        // Only the end follows the pointer; the start stays where OnPress placed the caret, which
        // is what makes the drag a selection.
        SetSelectionEnd(
            CharacterIndexAt(cam->ScreenToWorldPoint(Vector3(t->pos.x, t->pos.y, 0.0f))));
    }
}

void UIInput::OnKey(std::string_view key) {
    if (selected_) {
        ProcessEvent(key);
    }
}

void UIInput::OpenKeyboard() {
    UIKeyboardRequest r;
    r.text = valueUtf8_;
    r.keyboardType = static_cast<int>(keyboardType);
    r.secure = inputType == InputType::Password;
    r.autocorrection = inputType == InputType::AutoCorrect;
    // A password stays on one line even if its label allows more.
    r.multiline = !r.secure && LabelIsMultiline();
    r.placeholder = defaultText_;
    r.hideInput = hideInput;
    keyboard_ = UIHooks::OpenKeyboard(*this, r);
    keyboardComposition_.clear();
    // A keyboard that does not report edits is followed by comparing its state. Storing its text
    // now keeps the opening text from counting as a change. It takes the selection as a start and
    // a length: start 5 and end 2 become 2 and 3.
    if (keyboard_ && !keyboard_->reportsEdits()) {
        keyboardText_ = keyboard_->text();
        keyboard_->SetSelection(std::min(selStart_, selEnd_), std::abs(selEnd_ - selStart_));
    }
}

void UIInput::ApplyEdit(const UIKeyboardEdit& e) {
    // The order matters. Collapsing first makes the deletion count back from the caret instead of
    // using up one unit on the selection, and the new text then goes in where the deletion ended.
    if (e.collapseSelection) {
        selStart_ = selEnd_;
    }
    DeleteLeft(e.deleteLeft);
    if (!e.insert.empty()) {
        if (e.insert.find('\n') != std::string::npos) {
            // A line break takes the return key's path, so it may submit instead of being
            // inserted.
            CheckReturnKey(e.insert, false);
        } else {
            const int before = selEnd_;
            Insert(e.insert);
            if (e.composingLen > 0) {
                // The composing part stays marked.
                const int inserted = selEnd_ - std::min(before, selEnd_);
                // Validation may accept less than was sent, so the mark is held within what went
                // in. Three units inserted at 4 with two composing put the caret at 7 and the
                // start at 5.
                selStart_ = selEnd_ - std::min(e.composingLen, inserted);
                UpdateLabel();
            }
        }
    }
    if (e.compositionEnded) {
        UpdateLabel();
    }
}

// A keyboard that reports edits is served one edit per call. From the other kind the text is read
// first, because Set moves the caret to the end and drops the composition; the selection and
// composition read afterwards restore them.
void UIInput::ApplyKeyboard() {
    if (!keyboard_) {
        return;
    }
    if (keyboard_->reportsEdits()) {
        UIKeyboardEdit e;
        if (keyboard_->TakeEdit(e)) {
            ApplyEdit(e);
        }
        return;
    }
    // Compared in place: nothing is copied while the keyboard is unchanged.
    if (const std::string& text = keyboard_->text(); text != keyboardText_) {
        // Kept as the keyboard gave it, before validation. If the cleaned text were stored, any
        // refused character would look like a new change on each frame.
        keyboardText_ = text;
        Set(keyboardText_, true);
    }
    int start = 0;
    int length = 0;
    if (keyboard_->GetSelection(start, length)) {
        // Validation can leave value_ shorter than the keyboard's text, so the range is fitted to
        // it: start 4 and length 5 in 6 units give 4 to 6.
        const int a = std::clamp(start, 0, Units(value_));
        const int b = std::clamp(start + std::max(0, length), a, Units(value_));
        // Compared in order, so the same range selected backwards is not turned round.
        if (a != std::min(selStart_, selEnd_) || b != std::max(selStart_, selEnd_)) {
            selStart_ = a;
            selEnd_ = b;
            UpdateLabel();
        }
    }
    if (const std::string& comp = keyboard_->composition(); comp != keyboardComposition_) {
        keyboardComposition_ = comp;
        composition_ = Unicode::FromUtf8(comp);
        UpdateLabel();
    }
}

void UIInput::OnFrame() {
    if (!selected_) {
        return;
    }
    if (openPending_) {
        if (Time::frameCount() == selectFrame_) {
            return;  // the keyboard opens on the frame after the selection
        }
        openPending_ = false;
        if (Application::isMobilePlatform() && !keyboard_) {
            OpenKeyboard();
        }
        return;
    }
    if (!keyboard_) {
        return;
    }
    // Runs before the closing test, so text entered just before the keyboard closed is still
    // taken. It can also reach listeners that deselect this input, hence the fresh check of
    // keyboard_ after it.
    ApplyKeyboard();
    if (keyboard_ && (keyboard_->done() || !keyboard_->active())) {
        // Closed by the user: deselect, no submit.
        std::shared_ptr<UIKeyboard> k = std::move(keyboard_);
        // With the member empty, the deselection below does not try to close a keyboard that is
        // already gone.
        keyboard_.reset();
        Deselect();
    }
}

void UIInput::OnDisable() {
    if (selected_) {
        Deselect();
    }
    pressed_ = false;
}

void UIInput::OnDestroy() {
    // The overlays are children of the label's object, which may outlive this input, so they have
    // to be destroyed here.
    for (Handle<UIInputOverlay>* h : {&caretOverlay_, &selectionOverlay_}) {
        if (UIInputOverlay* o = h->Get()) {
            Object::Destroy(o->sceneObject());
        }
        h->Reset();
    }
}

void UIInput::OnPause(bool paused) {
    if (paused && selected_ && keyboard_ && keyboard_->reportsEdits()) {
        // The input stays selected for now; OnFrame deselects it once the keyboard is no longer
        // active.
        keyboard_->SetActive(false);
    }
}

// Any line count but 1 is taken as multi-line, 0 included. Without a label the input is
// single-line.
bool UIInput::LabelIsMultiline() const {
    const UILabel* l = label.Get();
    return l && l->maxLineCount() != 1;
}

std::string UIInput::DisplayText(const std::u16string& shown,
                                 std::vector<int>& sourceOfUnit) const {
    return Unicode::ToUtf8(
        UITextHooks::InputText(shown, isSupportArabic, hideInput, &sourceOfUnit));
}

// Gives every unit of the label's processed text its index in shown_, or -1 when it has none, and
// marks the shown units that were printed. The label's text and labelSource_ must come from the
// same UpdateLabel.
void UIInput::MapPrinted() const {
    printedSource_.clear();
    printed_.clear();
    shownPrinted_.assign(shown_.size(), 0);
    UILabel* l = label.Get();
    if (!l) {
        return;
    }
    // The wrap keeps every character while the input edits the label: it turns spaces into
    // line breaks and adds breaks of its own, nothing else. Kept as it was mapped, so a
    // label processed again meanwhile cannot put the map out of step.
    printed_ = l->processedText();
    const std::u16string& printed = printed_;
    printedSource_.assign(printed.size(), -1);
    size_t i = 0;
    for (size_t j = 0; j < printed.size(); ++j) {
        const char16_t c = printed[j];
        // A space turned into a break keeps its source: "ab cd" printed as "ab\ncd" maps the break
        // to unit 2. A break added inside "abcd" matches nothing, gets -1 and does not advance i.
        if (i < labelText_.size() &&
            (c == labelText_[i] || (c == u'\n' && labelText_[i] == u' '))) {
            const int src = i < labelSource_.size() ? labelSource_[i] : -1;
            printedSource_[j] = src >= 0 && src < static_cast<int>(shown_.size()) ? src : -1;
            ++i;
        } else if (c != u'\n') {
            break;  // an ellipsis or a text the label's own path rewrote: not the input's
        }
    }
    for (int src : printedSource_) {
        if (src >= 0) {
            shownPrinted_[static_cast<size_t>(src)] = 1;
        }
    }
}

// Gives 2 when a mapped surrogate pair starts here, otherwise 1. Loops that step by it visit whole
// characters.
int UIInput::PrintedLength(int o) const {
    const size_t u = static_cast<size_t>(o);
    if (u + 1 < printedSource_.size() && printedSource_[u + 1] >= 0) {
        if (Unicode::IsHighSurrogate(printed_[u]) && Unicode::IsLowSurrogate(printed_[u + 1])) {
            return 2;
        }
    }
    return 1;
}

int UIInput::PrintedSourceEnd(int o) const {
    // Through the units no printed unit shows (the second letter of a ligature) and the
    // second half of a pair.
    const int n = static_cast<int>(shown_.size());
    // The unit at `o` must have a source. For a ligature printed from units 3 and 4, only 3 is
    // marked as printed, so the loop below carries the end on to 5.
    int end = printedSource_[static_cast<size_t>(o)] + 1;
    if (PrintedLength(o) == 2) {
        end = std::max(end, printedSource_[static_cast<size_t>(o) + 1] + 1);
    }
    while (end < n && !shownPrinted_[static_cast<size_t>(end)]) {
        ++end;
    }
    return std::min(end, n);
}

// Judges by the order of the neighbours' sources, so `o` must be mapped. Printed sources 0, 1, 2
// read left to right; with 2, 1, 0 the next character ends where this one starts, which means
// right to left.
bool UIInput::PrintedRightToLeft(int o) const {
    const std::u16string& printed = printed_;
    const int n = static_cast<int>(printedSource_.size());
    const int s = printedSource_[static_cast<size_t>(o)];
    const int len = PrintedLength(o);
    const auto usable = [&](int k) {
        return k >= 0 && k < n && printedSource_[static_cast<size_t>(k)] >= 0 &&
               printed[static_cast<size_t>(k)] != u'\n';
    };
    int prev = o - 1;
    // Steps back to the first half of a surrogate pair, so that the neighbour is looked at as a
    // whole character.
    if (prev > 0 && Unicode::IsLowSurrogate(printed[static_cast<size_t>(prev)]) &&
        Unicode::IsHighSurrogate(printed[static_cast<size_t>(prev - 1)])) {
        --prev;
    }
    const int next = o + len;
    const int end = PrintedSourceEnd(o);
    // A neighbour that continues the text tells the direction.
    if ((usable(next) && printedSource_[static_cast<size_t>(next)] == end) ||
        (usable(prev) && PrintedSourceEnd(prev) == s)) {
        return false;
    }
    if ((usable(next) && PrintedSourceEnd(next) == s) ||
        (usable(prev) && printedSource_[static_cast<size_t>(prev)] == end)) {
        return true;
    }
    // No neighbour continues the text, as with a single character on its line, so the character's
    // own bidi class decides.
    const BidiClass b = Unicode::BidiClassOf(shown_[static_cast<size_t>(s)]);
    return b == BidiClass::R || b == BidiClass::AL;
}

// Turns a position in shown_ into an offset in the printed text. A right-to-left character begins
// at its right side: for printed sources 2, 1, 0, position 0 gives offset 3 and position 3 gives
// offset 0.
int UIInput::PrintedCaret(int pos) const {
    const int n = static_cast<int>(printedSource_.size());
    // Beside the character after the caret, else the one before it.
    for (int o = 0; o < n; o += PrintedLength(o)) {
        if (printedSource_[static_cast<size_t>(o)] == pos) {
            return PrintedRightToLeft(o) ? o + PrintedLength(o) : o;
        }
    }
    for (int o = 0; o < n; o += PrintedLength(o)) {
        if (printedSource_[static_cast<size_t>(o)] >= 0 && PrintedSourceEnd(o) == pos) {
            return PrintedRightToLeft(o) ? o : o + PrintedLength(o);
        }
    }
    // Inside what one glyph shows (a ligature): before that glyph.
    for (int o = 0; o < n; o += PrintedLength(o)) {
        const int src = printedSource_[static_cast<size_t>(o)];
        if (src >= 0 && src < pos && pos < PrintedSourceEnd(o)) {
            return PrintedRightToLeft(o) ? o + PrintedLength(o) : o;
        }
    }
    // No printed character touches the position, as with an empty label or text that was cut off.
    return pos <= 0 ? 0 : n;
}

// Turns a position in shown_ into one in value_. The default text is not part of the value, so
// every position in it gives 0.
int UIInput::ShownToValue(int pos) const {
    if (showingDefault_) {
        return 0;
    }
    pos = std::clamp(pos, 0, Units(shown_));
    if (inputType == InputType::Password) {
        // One mark per character.
        int at = 0;
        // For a letter, a surrogate pair and a letter shown as three marks, position 2 gives unit
        // 3.
        for (int k = 0; k < pos; ++k) {
            at = NextPosition(at);
        }
        return at;
    }
    if (!composition_.empty()) {
        const int comp = Units(composition_);
        // The composition stands in shown_ at selEnd_ but not in value_. With the caret at 4 and
        // three composing units, positions 5 and 6 give 4, and 9 gives 6.
        return pos <= selEnd_ ? pos : pos >= selEnd_ + comp ? pos - comp : selEnd_;
    }
    return pos;
}

// Goes from a world point to the nearest printed unit, then to its source in shown_, then to
// value_. A unit without a source, or no unit at all, leads to the end of the value.
int UIInput::CharacterIndexAt(const Vector3& world) const {
    UILabel* l = label.Get();
    if (!l) {
        return Units(value_);
    }
    bool right = false;
    const int o = l->GetNearestCharacter(world, right);
    MapPrinted();
    if (o < 0 || static_cast<size_t>(o) >= printedSource_.size()) {
        return ShownToValue(Units(shown_));
    }
    const int s = printedSource_[static_cast<size_t>(o)];
    if (s < 0) {
        return ShownToValue(Units(shown_));
    }
    // The side of the character the point is on, read in its own direction.
    const bool after = right != PrintedRightToLeft(o);
    // The right half of a left-to-right character means after it; on a right-to-left one the right
    // half is where it begins, so the caret goes before it.
    return ShownToValue(after ? PrintedSourceEnd(o) : s);
}

// Makes whichever overlay is missing, so one that was destroyed comes back at the next caret
// change. Each starts with the label's layer, pivot and size, to share its rectangle.
void UIInput::EnsureOverlays() {
    UILabel* l = label.Get();
    if (!l || (caretOverlay_.Get() && selectionOverlay_.Get())) {
        return;
    }
    const auto make = [&](const char* name, int depth, const Color& c) {
        SceneObject* so = SceneObject::Create(name, l->sceneObject());
        so->layer = l->sceneObject()->layer;
        auto* o = so->AddComponent<UIInputOverlay>();
        o->label = Handle<UILabel>(l);
        o->overlayColor = c;
        o->SetRawPivot(l->pivot());
        o->SetDimensions(l->width(), l->height());
        o->SetDepth(depth);
        return Handle<UIInputOverlay>(o);
    };
    if (!caretOverlay_.Get()) {
        caretOverlay_ = make("caret", l->depth() + 1, caretColor);
    }
    if (!selectionOverlay_.Get()) {
        selectionOverlay_ = make("selection", l->depth() - 1, selectionColor);
    }
}

void UIInput::HideOverlays() {
    if (UIInputOverlay* o = caretOverlay_.Get()) {
        o->Hide();
    }
    if (UIInputOverlay* o = selectionOverlay_.Get()) {
        o->Hide();
    }
}

// The positions count units of shown_. An empty range shows the caret alone and any other range
// the selection alone.
void UIInput::OnCaretChanged(int caret, int selectionStart, int selectionEnd) {
    if (!selected_ || !label.Get()) {
        HideOverlays();
        return;
    }
    EnsureOverlays();
    UIInputOverlay* caretView = caretOverlay_.Get();
    UIInputOverlay* selectionView = selectionOverlay_.Get();
    if (!caretView || !selectionView) {
        return;
    }
    caretView->overlayColor = caretColor;
    selectionView->overlayColor = selectionColor;
    // Mapped again here because UpdateLabel has just changed the label's text, and the old map
    // would point into the former one.
    MapPrinted();
    if (selectionStart == selectionEnd) {
        selectionView->Hide();
        caretView->ShowCaret(PrintedCaret(caret));
        return;
    }
    // Reordered text shows one logical selection as several printed spans.
    spans_.clear();
    const int n = static_cast<int>(printedSource_.size());
    for (int o = 0; o < n; ++o) {
        const int src = printedSource_[static_cast<size_t>(o)];
        // Units without a source hold -1, below any start, so breaks added by the wrap are left
        // out as well.
        if (src < selectionStart || src >= selectionEnd) {
            continue;
        }
        // Neighbouring units join into one span: printed units 2, 3 and 6 give 2 to 4 and 6 to 7,
        // each end exclusive.
        if (!spans_.empty() && spans_.back().second == o) {
            spans_.back().second = o + 1;
        } else {
            spans_.emplace_back(o, o + 1);
        }
    }
    caretView->Hide();
    selectionView->ShowSpans(spans_);
}

// Rebuilds shown_, then the label's text with its map, then the caret and selection; each step
// reads the one before. It sends no notice, so code that changes only the caret can call it
// freely.
void UIInput::UpdateLabel() {
    // What the label shows and where the caret and selection stand in it.
    const bool showDefault =
        value_.empty() && composition_.empty() && (!selected_ || notClearWhenClick);
    int caret = 0;
    int a = 0;
    int b = 0;
    // ShownToValue reads this flag, so a tap on the default text puts the caret at 0.
    showingDefault_ = showDefault;
    if (showDefault) {
        shown_ = Unicode::FromUtf8(defaultText_);
    } else if (inputType == InputType::Password) {
        // One mark per character: positions count characters, not units.
        shown_.clear();
        // Counts the characters before a unit offset: for a letter, a surrogate pair and a letter,
        // offset 3 gives 2 marks.
        auto marks = [&](int upTo) {
            int count = 0;
            for (int i = 0; i < upTo; i = NextPosition(i)) {
                ++count;
            }
            return count;
        };
        const int total = marks(Units(value_));
        shown_.assign(static_cast<size_t>(total), u'*');
        caret = marks(selEnd_);
        a = marks(std::min(selStart_, selEnd_));
        b = marks(std::max(selStart_, selEnd_));
    } else {
        shown_ = value_;
        caret = selEnd_;
        a = std::min(selStart_, selEnd_);
        b = std::max(selStart_, selEnd_);
        // Only the shown text takes the composition in; value_ stays unchanged. "abcd" with the
        // caret at 2 and "xy" composing shows "abxycd", selected from 2 to 4.
        if (!composition_.empty()) {
            shown_.insert(static_cast<size_t>(selEnd_), composition_);
            // The composition shows selected after the caret.
            a = selEnd_;
            b = selEnd_ + Units(composition_);
            caret = b;
        }
    }
    if (UILabel* l = label.Get()) {
        labelSource_.clear();
        const std::string text = DisplayText(shown_, labelSource_);
        // Kept in UTF-16 because labelSource_ is read by the same index, and MapPrinted compares
        // it unit by unit with what the label printed.
        labelText_ = Unicode::FromUtf8(text);
        l->setText(text);
        if (selected_) {
            l->setColor(activeTextColor);
        } else if (started_) {
            l->setColor(labelColor_);
        }
    }
    // Comes last, since the overlays are placed from the text the label has just been given.
    OnCaretChanged(caret, a, b);
}

}  // namespace engine
