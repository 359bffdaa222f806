/*
 * Picks the keyboard a text input types into and adapts it to the UI toolkit's interface. Open
 * gives an input with visible text and Arabic support a TouchText, which exposes the whole text of
 * an engine keyboard. Any other input gets a NativeEdits over the process-wide KeyboardWrapper,
 * which hands over one edit at a time through TakeEdit. NativeEdits only borrows its wrapper,
 * whereas TouchText owns one.
 */
#include "platform/InputKeyboard.h"

#include <string>

#include "engine/app/TouchScreenKeyboard.h"
#include "engine/ui/UIInput.h"
#include "engine/ui/UIKeyboard.h"
#include "platform/KeyboardWrapper.h"
#include "platform/QOVSDK.h"

namespace qov {

namespace {

// The platform's keyboard: the wrapper's per-frame difference as the input's edit.
class NativeEdits final : public engine::UIKeyboard {
public:
    // Keeps a reference, so the wrapper must outlive this object.
    explicit NativeEdits(KeyboardWrapper& w) : w_(w) {}

    bool active() const override { return w_.active(); }
    void SetActive(bool value) override { w_.SetActive(value); }
    bool done() const override { return w_.done(); }
    bool reportsEdits() const override { return true; }
    bool TakeEdit(engine::UIKeyboardEdit& out) override {
        // On false, out is left as the caller passed it.
        if (!w_.TakeFrameDiff(diff_)) {
            return false;
        }
        out.collapseSelection = diff_.collapseSelection;
        out.deleteLeft = diff_.deleteLeft;
        // Swapping avoids a copy. Whatever out held lands in diff_, which TakeFrameDiff overwrites
        // before it next returns true.
        out.insert.swap(diff_.insert);
        out.composingLen = diff_.composingLen;
        out.compositionEnded = diff_.compositionEnded;
        return true;
    }
    // The caret is about to move: the platform commits what it is composing.
    void FinishComposition() override {
        if (QOVSDK* sdk = QOVSDK::Instance()) {
            sdk->ForceFinishComposing();
        }
    }

private:
    KeyboardWrapper& w_;
    KeyboardFrameDiff diff_;
};

// The engine's touch keyboard behind a forwarding wrapper: text, active and done.
class TouchText final : public engine::UIKeyboard {
public:
    explicit TouchText(std::shared_ptr<engine::TouchScreenKeyboard> k) : w_(std::move(k)) {}

    bool active() const override { return w_.active(); }
    void SetActive(bool value) override { w_.SetActive(value); }
    bool done() const override { return w_.done(); }
    const std::string& text() const override {
        // The wrapper returns its text by value, so it is stored here to give the returned
        // reference something to point to. The next call changes that text.
        text_ = w_.text();
        return text_;
    }
    void SetText(const std::string& value) override { w_.SetText(value); }

private:
    KeyboardWrapper w_;
    mutable std::string text_;
};

}  // namespace

std::shared_ptr<engine::UIKeyboard> InputKeyboard::EditsOf(KeyboardWrapper& wrapper) {
    return std::make_shared<NativeEdits>(wrapper);
}

std::shared_ptr<engine::UIKeyboard> InputKeyboard::Open(engine::UIInput& input,
                                                        const engine::UIKeyboardRequest& request) {
    // Both conditions are needed: an input that hides its text takes the native path even when it
    // supports Arabic.
    if (!input.hideInput && input.isSupportArabic) {
        // Arabic is typed in the keyboard's own box, which shapes it; the value mirrors it.
        engine::TouchScreenKeyboard::Options o;
        o.keyboardType = request.keyboardType;
        o.secure = request.secure;
        // A secure input gets neither autocorrection nor multiple lines, whatever the request asks
        // for.
        o.autocorrection = !request.secure && request.autocorrection;
        o.multiline = !request.secure && request.multiline;
        o.placeholder = request.placeholder;
        std::shared_ptr<engine::TouchScreenKeyboard> k =
            engine::TouchScreenKeyboard::Open(request.text, o);
        if (!k) {
            return nullptr;
        }
        return std::make_shared<TouchText>(std::move(k));
    }
    // Opened with empty text because the edits apply to the text the input already holds; passing
    // request.text would insert it again. Autocorrection and multiline are off regardless of the
    // request.
    KeyboardWrapper& w = KeyboardWrapper::Open("", request.keyboardType, false, false,
                                               request.secure, false, request.placeholder);
    return EditsOf(w);
}

}  // namespace qov
