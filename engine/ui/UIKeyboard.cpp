/*
 * Adapts the engine's touch-screen keyboard to the interface that text inputs poll.
 * OpenTouchScreen() turns a request into keyboard options and hands the opened keyboard to Wrap(),
 * which puts it behind a view that forwards calls and shares its ownership. Keyboards that
 * override neither text() nor composition() answer both with one shared empty string.
 */
#include "engine/ui/UIKeyboard.h"

#include "engine/app/TouchScreenKeyboard.h"

namespace engine {

namespace {

class TouchScreenView final : public UIKeyboard {
public:
    explicit TouchScreenView(std::shared_ptr<TouchScreenKeyboard> k) : k_(std::move(k)) {}

    bool active() const override { return k_->active(); }
    void SetActive(bool value) override { k_->SetActive(value); }
    // A cancel also counts as done, so a caller polling done() has to ask wasCanceled() to tell
    // the two endings apart.
    bool done() const override { return k_->done() || k_->wasCanceled(); }
    bool wasCanceled() const override { return k_->wasCanceled(); }
    const std::string& text() const override { return k_->text(); }
    void SetText(const std::string& value) override { k_->SetText(value); }
    const std::string& composition() const override { return k_->composition(); }
    bool GetSelection(int& start, int& length) const override {
        start = k_->selectionStart();
        length = k_->selectionLength();
        return true;
    }
    void SetSelection(int start, int length) override { k_->SetSelection(start, length); }
    void FinishComposition() override {
        if (!k_->composition().empty()) {
            k_->Commit(k_->composition());
        }
    }

private:
    std::shared_ptr<TouchScreenKeyboard> k_;
};

const std::string& NoText() {
    // Static because the accessors return references, which must outlive the call.
    static const std::string empty;
    return empty;
}

}  // namespace

const std::string& UIKeyboard::text() const {
    return NoText();
}

const std::string& UIKeyboard::composition() const {
    return NoText();
}

std::shared_ptr<UIKeyboard> UIKeyboard::OpenTouchScreen(const UIKeyboardRequest& request) {
    TouchScreenKeyboard::Options o;
    o.keyboardType = request.keyboardType;
    o.autocorrection = request.autocorrection;
    o.multiline = request.multiline;
    o.secure = request.secure;
    o.alert = request.alert;
    o.placeholder = request.placeholder;
    return Wrap(TouchScreenKeyboard::Open(request.text, o));
}

std::shared_ptr<UIKeyboard> UIKeyboard::Wrap(std::shared_ptr<TouchScreenKeyboard> keyboard) {
    // The view dereferences k_ without checking it, so null stops here and goes back to the caller
    // as null.
    if (!keyboard) {
        return nullptr;
    }
    return std::make_shared<TouchScreenView>(std::move(keyboard));
}

}  // namespace engine
