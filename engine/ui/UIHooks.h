#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace engine {

class AudioClip;
class SceneObject;
class Shader;
class UIInput;
class UIKeyboard;
class UIWidget;
class UILabel;
struct UIKeyboardRequest;

// What a widget had set directly, for the hook that tells the resource side a pending
// asynchronous load of that kind is now superseded.
enum class UIContentKind { SpriteName = 0, MainTexture = 1, Material = 2 };

// Extension points the framework installs at start-up; the toolkit works without them.
// Main thread only.
struct UIHooks {
    // A widget is being destroyed (its loader references can be given back).
    static inline std::function<void(UIWidget*)> widgetDestroyed;
    // A widget's sprite name, main texture or material was set directly.
    static inline std::function<void(UIWidget*, UIContentKind)> contentSetDirectly;
    // Shader lookup by name for draw calls, labels and textures; null falls back to
    // Shader::Find.
    static inline std::function<Shader*(std::string_view name)> findShader;
    // The screen size changed: new minus old width and height. CheckScreenSize compares and
    // calls it; whoever handles events calls that late in the frame (the UI root does too,
    // the first caller in a frame sees the change).
    static inline std::function<void(int deltaWidth, int deltaHeight)> screenResized;
    // The game's language reads right to left (mirrors rects marked for it).
    static inline std::function<bool()> rightToLeft;

    // An event listener received a click; called before its own delegates.
    static inline std::function<void(SceneObject*)> clicked;
    // The toolkit's sound call (click sounds); without it nothing plays.
    static inline std::function<void(AudioClip*, float volume, float pitch)> playSound;
    // The soft keyboard a selected text input types into; null (or no hook) opens the
    // engine's touch-screen keyboard.
    static inline std::function<std::shared_ptr<UIKeyboard>(UIInput&, const UIKeyboardRequest&)>
        keyboardSource;

    static Shader* FindShader(std::string_view name);
    static bool IsRightToLeft() { return rightToLeft && rightToLeft(); }
    static void NotifyWidgetDestroyed(UIWidget* w) {
        if (widgetDestroyed) {
            widgetDestroyed(w);
        }
    }
    static void NotifyContentSet(UIWidget* w, UIContentKind kind) {
        if (contentSetDirectly) {
            contentSetDirectly(w, kind);
        }
    }
    static void NotifyClicked(SceneObject* so) {
        if (clicked) {
            clicked(so);
        }
    }
    static void PlaySound(AudioClip* clip, float volume, float pitch) {
        if (clip && playSound) {
            playSound(clip, volume, pitch);
        }
    }
    // The keyboard source's answer, or the engine's touch-screen keyboard.
    static std::shared_ptr<UIKeyboard> OpenKeyboard(UIInput& input,
                                                    const UIKeyboardRequest& request);
    static void CheckScreenSize();
    // Forgets the last seen screen size (a new runtime).
    static void ResetScreenSize();
};

}  // namespace engine
