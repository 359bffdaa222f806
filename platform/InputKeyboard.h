#pragma once

#include <memory>

namespace engine {
class UIInput;
class UIKeyboard;
struct UIKeyboardRequest;
}  // namespace engine

namespace qov {

class KeyboardWrapper;

// The soft keyboard a selected text input types into, through KeyboardWrapper. An input
// that shows its text and supports Arabic gets the engine's touch keyboard with its own text
// box, the whole text mirrored into the input; every other input gets the platform's
// keyboard, whose edits (deletes left of the caret, inserts, the composing part) the input
// applies each frame. Main thread only.
class InputKeyboard {
public:
    // The keyboard source of the UI toolkit.
    static std::shared_ptr<engine::UIKeyboard> Open(engine::UIInput& input,
                                                    const engine::UIKeyboardRequest& request);
    // The edit-reporting view of a wrapper of the native keyboard (the process-wide one
    // unless a test brings its own).
    static std::shared_ptr<engine::UIKeyboard> EditsOf(KeyboardWrapper& wrapper);
};

}  // namespace qov
