/*
 * Models an on-screen keyboard as a shared object with a text, a selection, a composition and a
 * status. One static pointer remembers the keyboard opened or activated last; it stays there after
 * finishing, so Current can still return it while visible is false. Selections count UTF-16 units
 * while the text is UTF-8, so edits convert positions to byte offsets first.
 */
#include "engine/app/TouchScreenKeyboard.h"

#include <algorithm>

#include "engine/app/Utf8.h"

namespace engine {

namespace {

std::shared_ptr<TouchScreenKeyboard>& Shown() {
    static std::shared_ptr<TouchScreenKeyboard> current;
    return current;
}

// Byte offset of the UTF-16 position `units` in `text` (clamped to its end).
size_t ByteOffset(const std::string& text, int units) {
    // A four-byte sequence counts as two units. A position between those two lands after the whole
    // character, so an edit cannot split it: units 1 in a text that starts with such a sequence
    // gives offset 4.
    size_t i = 0;
    int seen = 0;
    while (i < text.size() && seen < units) {
        size_t n = Utf8::ValidSequence(text, i);
        seen += n == 4 ? 2 : 1;
        i += n == 0 ? 1 : n;
    }
    return i;
}

}  // namespace

int TouchScreenKeyboard::Utf16Length(const std::string& text) {
    int units = 0;
    for (size_t i = 0; i < text.size();) {
        size_t n = Utf8::ValidSequence(text, i);
        units += n == 4 ? 2 : 1;
        i += n == 0 ? 1 : n;
    }
    return units;
}

std::shared_ptr<TouchScreenKeyboard> TouchScreenKeyboard::Open(const std::string& text,
                                                               const Options& options) {
    // Only a visible keyboard loses focus; one that is done or canceled keeps that result.
    if (auto& old = Shown(); old && old->status_ == Status::Visible) {
        old->status_ = Status::LostFocus;
    }
    auto keyboard = std::make_shared<TouchScreenKeyboard>();
    keyboard->options_ = options;
    keyboard->SetText(text);
    Shown() = keyboard;
    return keyboard;
}

std::shared_ptr<TouchScreenKeyboard> TouchScreenKeyboard::Open(const std::string& text) {
    return Open(text, Options{});
}

std::shared_ptr<TouchScreenKeyboard> TouchScreenKeyboard::Current() {
    return Shown();
}

bool TouchScreenKeyboard::visible() {
    return Shown() && Shown()->active();
}

void TouchScreenKeyboard::SetText(const std::string& text) {
    text_ = text;
    selectionStart_ = Utf16Length(text_);
    selectionLength_ = 0;
}

void TouchScreenKeyboard::SetActive(bool active) {
    if (active) {
        status_ = Status::Visible;
        if (Shown().get() != this) {
            if (auto& old = Shown(); old && old->status_ == Status::Visible) {
                old->status_ = Status::LostFocus;
            }
            // Needs the object to be owned by a shared_ptr, as those from Open are; otherwise this
            // throws.
            Shown() = shared_from_this();
        }
    } else if (status_ == Status::Visible) {
        status_ = Status::LostFocus;
    }
}

void TouchScreenKeyboard::SetSelection(int start, int length) {
    int size = Utf16Length(text_);
    // The start is clamped first so that size - start cannot be negative. For "abc", a start of 2
    // and length of 5 select one unit.
    start = std::clamp(start, 0, size);
    selectionStart_ = start;
    selectionLength_ = std::clamp(length, 0, size - start);
}

void TouchScreenKeyboard::Compose(const std::string& composition) {
    composition_ = composition;
}

void TouchScreenKeyboard::Commit(const std::string& text) {
    // Both offsets are taken before the text changes. With "hello", start 1 and length 3,
    // committing "i" replaces bytes 1 to 4, giving "hio" with the caret at 2.
    size_t from = ByteOffset(text_, selectionStart_);
    size_t to = ByteOffset(text_, selectionStart_ + selectionLength_);
    text_.replace(from, to - from, text);
    composition_.clear();
    selectionStart_ += Utf16Length(text);
    selectionLength_ = 0;
}

void TouchScreenKeyboard::Submit() {
    composition_.clear();
    status_ = Status::Done;
}

void TouchScreenKeyboard::Cancel() {
    composition_.clear();
    status_ = Status::Canceled;
}

void TouchScreenKeyboard::ResetToDefaults() {
    Shown().reset();
}

}  // namespace engine
