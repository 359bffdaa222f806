#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace engine {
class TouchScreenKeyboard;
}

namespace qov {

// What a text input applies in one frame, in this order: collapse its selection onto its end
// (`collapseSelection`: the composing text it had selected), delete `deleteLeft` UTF-16 units
// left of the caret in one step (at most what is there), insert `insert`, then select the
// last `composingLen` units of it (clamped to what it holds); when `compositionEnded`, the
// marking is gone and the label wants a refresh.
struct KeyboardFrameDiff {
    bool collapseSelection = false;
    int deleteLeft = 0;
    std::string insert;
    int composingLen = 0;
    bool compositionEnded = false;
};

// The soft keyboard as the platform's native side reports it: its events (through the
// bridge's receivers) become a per-frame difference that the UI text input applies to its
// own text. A wrapper made over an engine touch keyboard only forwards text, active and done.
// Lengths count UTF-16 units. Main thread only.
class KeyboardWrapper {
public:
    // The process-wide wrapper of the native keyboard, created on first use.
    static KeyboardWrapper& Instance();

    KeyboardWrapper();
    explicit KeyboardWrapper(std::shared_ptr<engine::TouchScreenKeyboard> keyboard);
    ~KeyboardWrapper();

    // Opens the native keyboard on the process-wide wrapper (alert and placeholder are not
    // used).
    static KeyboardWrapper& Open(const std::string& text, int keyboardType, bool autocorrection,
                                 bool multiline, bool secure);
    static KeyboardWrapper& Open(const std::string& text, int keyboardType, bool autocorrection,
                                 bool multiline, bool secure, bool alert,
                                 const std::string& textPlaceholder);

    std::string text() const;
    void SetText(const std::string& text);
    bool active() const;
    // Native: also shows or hides the native keyboard.
    void SetActive(bool active);
    bool done() const;
    void SetDone(bool done);
    void SetVisible(bool visible);
    bool visible() const { return _visible; }

    bool isComposing() const { return _composingLen > 0; }
    int composingLen() const { return _composingLen; }
    bool isComposingBeforeInput() const { return _isComposingBeforeInput; }
    int leftMoveLen() const { return _leftMoveLen; }
    // Something for the input: text, composition, or characters to delete.
    bool HasChanges() const;

    // After the input applied the difference.
    void Reset();

    // The text input's step for one frame: false when nothing changed (and no Reset);
    // otherwise the difference to apply, and the wrapper is reset for the next frame.
    bool TakeFrameDiff(KeyboardFrameDiff& out);

    // Events of the native keyboard.
    void commitText(const std::string& text);
    void ComposingTextEvent(const std::string& text);
    void FinishComposingTextEvent();
    void DeleteSurroundingText(int beforeLen, int afterLen);
    void ComposingRegionEvent(int length);
    // Shown or hidden by the platform (the native keyboard is not called back).
    void VisibilityChanged(bool shown);

    // A count from the native side: decimal digits only (a sign allowed), else 0; negative
    // counts are 0 and counts past the int range saturate.
    static int ParseCount(std::string_view text);

private:
    void _removeComposingText(int len);
    void _moveLeft(int len);

    int _leftMoveLen = 0;
    int _composingLen = 0;
    bool _isComposingBeforeInput = false;
    bool _active = false;
    bool _visible = false;
    bool _done = false;
    std::u16string _buffSB;
    std::shared_ptr<engine::TouchScreenKeyboard> mKeyboard;
};

}  // namespace qov
