#pragma once

#include <memory>
#include <string>

namespace engine {

class TouchScreenKeyboard;

// What a text input asks of a soft keyboard when it opens one.
struct UIKeyboardRequest {
    std::string text;  // the value the keyboard starts with (UTF-8)
    int keyboardType = 0;
    bool autocorrection = false;
    bool multiline = false;
    bool secure = false;
    bool alert = false;
    std::string placeholder;
    // The input shows no text of its own: the keyboard's text box is the only view.
    bool hideInput = false;
};

// One frame's change from a keyboard that reports edits relative to the caret (an input
// method composing text): collapse the selection onto its end (the composing text the input
// had selected), delete `deleteLeft` UTF-16 units left of the caret, insert `insert`, then
// select its last `composingLen` units; `compositionEnded` when the marking went away.
struct UIKeyboardEdit {
    bool collapseSelection = false;
    int deleteLeft = 0;
    std::string insert;
    int composingLen = 0;
    bool compositionEnded = false;
};

// A soft keyboard as a text input sees it. Two kinds sit behind it: keyboards that hold the
// whole text (the engine's touch-screen keyboard: the input mirrors `text`, shows
// `composition` at the caret and follows the selection), and keyboards that report edits
// (`reportsEdits`: the input applies `TakeEdit` each frame to its own text). Positions and
// lengths count UTF-16 units. Main thread only.
class UIKeyboard {
public:
    virtual ~UIKeyboard() = default;

    // Shown and taking input.
    virtual bool active() const = 0;
    virtual void SetActive(bool value) = 0;
    // The user finished (or closed) the keyboard.
    virtual bool done() const = 0;
    virtual bool wasCanceled() const { return false; }

    // Whole-text keyboards. References stay valid until the keyboard changes; the input
    // reads them every frame, so they are not copies.
    virtual const std::string& text() const;
    virtual void SetText(const std::string& value) { (void)value; }
    // Text being composed, not yet part of `text`.
    virtual const std::string& composition() const;
    // False when the keyboard keeps no selection.
    virtual bool GetSelection(int& start, int& length) const {
        (void)start;
        (void)length;
        return false;
    }
    virtual void SetSelection(int start, int length) {
        (void)start;
        (void)length;
    }

    // Edit-reporting keyboards: false when nothing changed since the last call.
    virtual bool reportsEdits() const { return false; }
    virtual bool TakeEdit(UIKeyboardEdit& out) {
        (void)out;
        return false;
    }
    // Commits a composition in progress (the caret is about to move or everything is
    // selected).
    virtual void FinishComposition() {}

    // The engine's touch-screen keyboard, opened for `request`.
    static std::shared_ptr<UIKeyboard> OpenTouchScreen(const UIKeyboardRequest& request);
    // A whole-text view of an engine touch-screen keyboard that is already open.
    static std::shared_ptr<UIKeyboard> Wrap(std::shared_ptr<TouchScreenKeyboard> keyboard);
};

}  // namespace engine
