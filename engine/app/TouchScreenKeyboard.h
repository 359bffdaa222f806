#pragma once

#include <memory>
#include <string>

namespace engine {

// The engine's touch-screen keyboard: at most one is shown at a time. Its text is UTF-8;
// the selection counts UTF-16 units, as text inputs do. The host and tests play the user's
// side (typing, composing, selecting, finishing). Main thread only.
class TouchScreenKeyboard : public std::enable_shared_from_this<TouchScreenKeyboard> {
public:
    enum class Status { Visible, Done, Canceled, LostFocus };

    struct Options {
        int keyboardType = 0;
        bool autocorrection = true;
        bool multiline = false;
        bool secure = false;
        bool alert = false;
        std::string placeholder;
    };

    // Shows a keyboard with `text`; one that was shown before loses focus.
    static std::shared_ptr<TouchScreenKeyboard> Open(const std::string& text,
                                                     const Options& options);
    static std::shared_ptr<TouchScreenKeyboard> Open(const std::string& text);
    static std::shared_ptr<TouchScreenKeyboard> Current();
    // A keyboard is shown.
    static bool visible();

    const std::string& text() const { return text_; }
    // Replaces the text; the selection becomes a caret at its end.
    void SetText(const std::string& text);
    // Shown and taking input.
    bool active() const { return status_ == Status::Visible; }
    // false hides it (lost focus); true shows it again.
    void SetActive(bool active);
    bool done() const { return status_ == Status::Done; }
    bool wasCanceled() const { return status_ == Status::Canceled; }
    Status status() const { return status_; }
    const Options& options() const { return options_; }

    // Text an input method is composing, not yet part of `text`.
    const std::string& composition() const { return composition_; }
    int selectionStart() const { return selectionStart_; }
    int selectionLength() const { return selectionLength_; }
    // Clamped to the text.
    void SetSelection(int start, int length);

    // The user's side.
    void Compose(const std::string& composition);
    // The composition joins the text at the selection, replacing it.
    void Commit(const std::string& text);
    void Submit();
    void Cancel();

    // No keyboard shown (a fresh runtime).
    static void ResetToDefaults();

    // UTF-16 units of a UTF-8 text (an invalid byte counts one).
    static int Utf16Length(const std::string& text);

private:
    std::string text_;
    std::string composition_;
    Options options_;
    Status status_ = Status::Visible;
    int selectionStart_ = 0;
    int selectionLength_ = 0;
};

}  // namespace engine
