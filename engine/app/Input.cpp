/*
 * Stores the input that setters feed in and that game code polls. Touches, mouse, axes and held
 * keys show at once, but key edges take two steps: SetKey collects them, and BeginFrame publishes
 * them for one frame to GetKeyDown and GetKeyUp.
 */
#include "engine/app/Input.h"

#include <map>
#include <set>

#include "engine/app/TouchScreenKeyboard.h"
#include "engine/runtime/ResetRegistry.h"

namespace engine {

namespace {
// A new runtime starts from the defaults.
[[maybe_unused]] const bool kResetRegistered = ResetRegistry::Add(&Input::ResetToDefaults);

// The transparent std::less<> allows lookups by string_view without building a string.
struct InputState {
    std::vector<Touch> touches;
    Vector2 mouse;
    bool buttons[3] = {false, false, false};
    std::set<std::string, std::less<>> keys;      // held now
    std::set<std::string, std::less<>> pressed;   // went down since the last input phase
    std::set<std::string, std::less<>> released;  // went up since the last input phase
    std::set<std::string, std::less<>> downThisFrame;
    std::set<std::string, std::less<>> upThisFrame;
    std::map<std::string, float, std::less<>> axes;
    Vector3 acceleration;
};
InputState& State() {
    static InputState s;
    return s;
}
}  // namespace

int Input::touchCount() {
    return static_cast<int>(State().touches.size());
}
// An index out of range yields a canceled touch with no taps, as index 2 does with two touches.
Touch Input::GetTouch(int index) {
    const auto& t = State().touches;
    if (index < 0 || index >= static_cast<int>(t.size())) {
        Touch none;
        none.phase = TouchPhase::Canceled;
        none.tapCount = 0;
        return none;
    }
    return t[static_cast<size_t>(index)];
}
void Input::SetTouches(std::vector<Touch> touches) {
    State().touches = std::move(touches);
}
const std::vector<Touch>& Input::touches() {
    return State().touches;
}

Vector2 Input::mousePosition() {
    return State().mouse;
}
void Input::SetMousePosition(Vector2 position) {
    State().mouse = position;
}
// Only buttons 0 to 2 exist; others read as up, and setting them does nothing.
bool Input::GetMouseButton(int button) {
    return button >= 0 && button < 3 && State().buttons[button];
}
void Input::SetMouseButton(int button, bool down) {
    if (button >= 0 && button < 3) {
        State().buttons[button] = down;
    }
}

bool Input::GetKey(std::string_view name) {
    return State().keys.count(name) > 0;
}
bool Input::GetKeyDown(std::string_view name) {
    return State().downThisFrame.count(name) > 0;
}
bool Input::GetKeyUp(std::string_view name) {
    return State().upThisFrame.count(name) > 0;
}
// Only a change counts, so repeated downs of a held key add no edge. A press and release between
// two BeginFrame calls lands in both sets: next frame GetKeyDown and GetKeyUp are both true while
// GetKey is false.
void Input::SetKey(std::string_view name, bool down) {
    InputState& s = State();
    const bool held = s.keys.count(name) > 0;
    if (down && !held) {
        s.keys.emplace(name);
        s.pressed.emplace(name);
    } else if (!down && held) {
        // Erased through an iterator because erasing by string_view needs C++23.
        s.keys.erase(s.keys.find(name));
        s.released.emplace(name);
    }
}

float Input::GetAxis(std::string_view name) {
    const auto& axes = State().axes;
    auto it = axes.find(name);
    return it == axes.end() ? 0.0f : it->second;
}
void Input::SetAxis(std::string_view name, float value) {
    State().axes[std::string(name)] = value;
}

Vector3 Input::acceleration() {
    return State().acceleration;
}
void Input::SetAcceleration(Vector3 value) {
    State().acceleration = value;
}

void Input::BeginFrame() {
    InputState& s = State();
    // The swap publishes the new edges and moves last frame's into the pending sets, which must
    // then be cleared or they would reappear next frame.
    s.downThisFrame.swap(s.pressed);
    s.upThisFrame.swap(s.released);
    s.pressed.clear();
    s.released.clear();
}

void Input::ResetToDefaults() {
    State() = InputState{};
    // The keyboard keeps its state in its own class, out of reach of the assignment above.
    TouchScreenKeyboard::ResetToDefaults();
}

}  // namespace engine
