/*
 * Asks an installed hook first for a shader or a keyboard and falls back to the engine's own when
 * it gives none, and reports changes of the screen size against the last one seen.
 */
#include "engine/ui/UIHooks.h"

#include "engine/app/Screen.h"
#include "engine/assets/Shader.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Runtime.h"
#include "engine/ui/UIKeyboard.h"

namespace engine {

namespace {
int lastWidth = -1;
int lastHeight = -1;
[[maybe_unused]] const bool kResetRegistered = ResetRegistry::Add(&UIHooks::ResetScreenSize);
}  // namespace

Shader* UIHooks::FindShader(std::string_view name) {
    if (name.empty()) {
        return nullptr;
    }
    if (findShader) {
        if (Shader* s = findShader(name)) {
            return s;
        }
    }
    return Shader::Find(name);
}

std::shared_ptr<UIKeyboard> UIHooks::OpenKeyboard(UIInput& input,
                                                  const UIKeyboardRequest& request) {
    if (keyboardSource) {
        if (std::shared_ptr<UIKeyboard> k = keyboardSource(input, request)) {
            return k;
        }
    }
    return UIKeyboard::OpenTouchScreen(request);
}

void UIHooks::CheckScreenSize() {
    const int w = Screen::width();
    const int h = Screen::height();
    if (lastWidth < 0) {
        // A negative width means no size has been seen yet, so the first call only records it and
        // reports nothing.
        lastWidth = w;
        lastHeight = h;
        return;
    }
    if (w == lastWidth && h == lastHeight) {
        return;
    }
    const int dw = w - lastWidth;
    const int dh = h - lastHeight;
    // Stored before the hook runs, so a check made from inside it finds no change. Going from
    // 800x600 to 1024x600 reports 224 and 0.
    lastWidth = w;
    lastHeight = h;
    if (screenResized) {
        screenResized(dw, dh);
    }
}

void UIHooks::ResetScreenSize() {
    lastWidth = -1;
    lastHeight = -1;
}

}  // namespace engine
