#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"

namespace engine {

enum class TouchPhase { Began, Moved, Held, Ended, Canceled };

struct Touch {
    int fingerId = 0;
    Vector2 position;
    Vector2 deltaPosition;
    float deltaTime = 0.0f;
    int tapCount = 1;
    TouchPhase phase = TouchPhase::Began;
};

// Input state of the current frame; the host and tests set it (main thread).
class Input {
public:
    static int touchCount();
    // The touch at `index`; a default touch in phase Canceled when out of range.
    static Touch GetTouch(int index);
    static void SetTouches(std::vector<Touch> touches);
    static const std::vector<Touch>& touches();

    static Vector2 mousePosition();
    static void SetMousePosition(Vector2 position);
    // Buttons 0..2; others read as up.
    static bool GetMouseButton(int button);
    static void SetMouseButton(int button, bool down);

    // Keys by name ("escape", "a", ...). Down/up read true in the frame after the change
    // was set, until the next input phase.
    static bool GetKey(std::string_view name);
    static bool GetKeyDown(std::string_view name);
    static bool GetKeyUp(std::string_view name);
    static void SetKey(std::string_view name, bool down);

    static float GetAxis(std::string_view name);
    static void SetAxis(std::string_view name, float value);

    static Vector3 acceleration();
    static void SetAcceleration(Vector3 value);

    static void ResetToDefaults();

private:
    friend class Runtime;
    // Start of a frame: key down/up edges become those of this frame.
    static void BeginFrame();
};

}  // namespace engine
