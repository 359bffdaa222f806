/*
 * Keeps the screen settings in one in-process record that the accessors read and the setters
 * overwrite. The setters store what they are given, except SetResolution, which checks the size
 * first. The record is built on first use, so it is ready even when another static initializer
 * asks for it, and ResetToDefaults replaces it as a whole.
 */
#include "engine/app/Screen.h"

#include <string>

#include "engine/app/Logger.h"
#include "engine/runtime/ResetRegistry.h"

namespace engine {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = ResetRegistry::Add(&Screen::ResetToDefaults);

struct ScreenState {
    int width = 1920;
    int height = 1080;
    bool fullScreen = false;
    float dpi = 96.0f;
    int sleepTimeout = -2;
    int changes = 0;
};
ScreenState& State() {
    static ScreenState s;
    return s;
}
}  // namespace

int Screen::width() {
    return State().width;
}
int Screen::height() {
    return State().height;
}
bool Screen::fullScreen() {
    return State().fullScreen;
}
void Screen::SetFullScreen(bool value) {
    State().fullScreen = value;
}
bool Screen::SetResolution(int width, int height, bool fullScreen) {
    if (width <= 0 || height <= 0) {
        Logger::LogError("Screen: refused resolution " + std::to_string(width) + "x" +
                         std::to_string(height));
        return false;
    }
    // Reached only with a valid size, so a refused call leaves every field as it was.
    ScreenState& s = State();
    s.width = width;
    s.height = height;
    s.fullScreen = fullScreen;
    // Setting the same size again counts too; SetFullScreen does not.
    ++s.changes;
    return true;
}
float Screen::dpi() {
    return State().dpi;
}
void Screen::SetDpi(float value) {
    State().dpi = value;
}
int Screen::sleepTimeout() {
    return State().sleepTimeout;
}
void Screen::SetSleepTimeout(int seconds) {
    State().sleepTimeout = seconds;
}
int Screen::resolutionChangeCount() {
    return State().changes;
}
void Screen::ResetToDefaults() {
    // The change count goes back to 0 along with the settings.
    State() = ScreenState{};
}

}  // namespace engine
