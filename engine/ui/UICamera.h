#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector3.h"
#include "engine/ui/UIEventHandler.h"

namespace engine {

class Camera;

enum class UIControlScheme { Mouse = 0, Touch = 1, Controller = 2 };
inline auto EnumNames(UIControlScheme) {
    return EnumList<UIControlScheme>{{"Mouse", UIControlScheme::Mouse},
                                     {"Touch", UIControlScheme::Touch},
                                     {"Controller", UIControlScheme::Controller}};
}

// Whether releasing a touch still clicks: always, never, or only while it has not moved
// past the click threshold.
enum class UIClickNotification { None = 0, Always = 1, BasedOnDelta = 2 };

// Turns the engine's input into UI events. Sits beside a Camera; every frame the first UI
// camera (highest camera depth) handles the mouse, the touches and the keys for all of
// them: a ray through each pointer hits the UICollider of the highest depth (the panel's
// depth first, then the widget's) among all UI cameras, within the clip regions of the
// panels above it; the hit object receives hover, press, click, double-click, drag and
// drop events, the object pressed last becomes the selected one, and keys go to the
// selected object. Events reach the components that implement UIEventHandler.
class UICamera : public Behaviour {
    ENGINE_CREATABLE_TYPE(UICamera, Behaviour, "Engine.UICamera")

public:
    using ControlScheme = UIControlScheme;
    using ClickNotification = UIClickNotification;

    // One pointer: the mouse (ids -1, -2, -3 for its buttons) or a finger (its id).
    struct MouseOrTouch {
        int id = 0;
        Vector2 pos;
        Vector2 lastPos;
        Vector2 delta;                // this frame
        Vector2 totalDelta;           // since the press
        Handle<SceneObject> current;  // under the pointer
        Handle<SceneObject> pressed;
        Handle<SceneObject> dragged;
        Handle<SceneObject> last;  // where a drag was over last
        float pressTime = 0.0f;
        float clickTime = -1000.0f;
        ClickNotification clickNotification = ClickNotification::Always;
        bool touchBegan = false;
        bool pressStarted = false;
        bool dragStarted = false;
        bool isMouse() const { return id < 0; }
    };

    struct HitInfo {
        Handle<SceneObject> object;
        Vector3 point;  // world
        int panelDepth = 0;
        int depth = 0;
    };

    // Layers whose objects receive events (bit per layer).
    int eventReceiverMask = -1;
    bool useMouse = true;
    bool useTouch = true;
    bool allowMultiTouch = true;
    bool useKeyboard = true;
    // Pixels a pointer moves before a drag starts, and before a release no longer clicks.
    float mouseDragThreshold = 4.0f;
    float mouseClickThreshold = 10.0f;
    float touchDragThreshold = 40.0f;
    float touchClickThreshold = 40.0f;
    // Seconds between two clicks on one object that make a double click.
    float doubleClickTime = 0.25f;
    std::string submitKey0 = "return";
    std::string submitKey1;
    std::string cancelKey0 = "escape";
    std::string cancelKey1;
    std::string scrollAxisName = "Mouse ScrollWheel";

    Camera* cachedCamera() const;

    // UI cameras by camera depth, highest first.
    static const std::vector<UICamera*>& list();
    // The camera that handles events: the first of the list; null when none.
    static UICamera* eventHandler();
    // The camera whose event is being sent (else the event handler).
    static UICamera* current();
    static Camera* currentCamera();
    static ControlScheme currentScheme();
    static void SetCurrentScheme(ControlScheme scheme);
    // The pointer whose event is being sent; null outside events.
    static MouseOrTouch* currentTouch();
    // Its id; -100 when there is none.
    static int currentTouchID();
    static const std::string& currentKey();
    static Vector2 lastTouchPosition();
    static const HitInfo& lastHit();
    static SceneObject* hoveredObject();
    static SceneObject* selectedObject();
    // Deselects the old object and selects the new one (nothing when they are the same).
    static void SetSelectedObject(SceneObject* so);
    static bool isDragging();
    // The selected object carries an enabled text input.
    static bool inputHasFocus();
    // Some pointer holds this object pressed.
    static bool IsPressed(const SceneObject* so);
    static int touchCount();
    static int dragCount();
    // Frame number of the latest late pass of a UI camera.
    static int lateFrameCount();

    // The object hit at a screen point (pixels) over all UI cameras; null when none.
    static SceneObject* Raycast(const Vector2& screen, HitInfo* hit = nullptr);
    // Some pointer (the mouse, or any touch) is over a collider.
    static bool isOverUI();

    // Sends one event to the enabled handlers on `so`; nothing for a null or inactive
    // object.
    template <class Fn>
    static void Notify(SceneObject* so, Fn&& fn);

    static void DeclareFields(Fields<UICamera>& f) {
        f.Field("eventReceiverMask", &UICamera::eventReceiverMask);
        f.Field("useMouse", &UICamera::useMouse);
        f.Field("useTouch", &UICamera::useTouch);
        f.Field("allowMultiTouch", &UICamera::allowMultiTouch);
        f.Field("useKeyboard", &UICamera::useKeyboard);
        f.Field("mouseDragThreshold", &UICamera::mouseDragThreshold);
        f.Field("mouseClickThreshold", &UICamera::mouseClickThreshold);
        f.Field("touchDragThreshold", &UICamera::touchDragThreshold);
        f.Field("touchClickThreshold", &UICamera::touchClickThreshold);
        f.Field("doubleClickTime", &UICamera::doubleClickTime);
        f.Field("submitKey0", &UICamera::submitKey0);
        f.Field("submitKey1", &UICamera::submitKey1);
        f.Field("cancelKey0", &UICamera::cancelKey0);
        f.Field("cancelKey1", &UICamera::cancelKey1);
        f.Field("scrollAxisName", &UICamera::scrollAxisName);
    }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnFrame() override;
    void OnLateFrame() override;

private:
    void ProcessMouse();
    void ProcessTouches();
    void ProcessKeys();
    void ProcessPointer(MouseOrTouch& t, bool pressed, bool released, float dragThreshold,
                        float clickThreshold);
    void SetHovered(SceneObject* so);
};

template <class Fn>
void UICamera::Notify(SceneObject* so, Fn&& fn) {
    if (!so || !so->activeInHierarchy()) {
        return;
    }
    // By index: a handler may add components (they get the event too).
    const auto& components = so->components();
    for (size_t i = 0; i < components.size(); ++i) {
        auto* b = dynamic_cast<Behaviour*>(components[i]);
        if (!b || !b->isActiveAndEnabled()) {
            continue;
        }
        if (auto* h = dynamic_cast<UIEventHandler*>(b)) {
            fn(*h);
        }
        if (!so->activeInHierarchy()) {
            return;
        }
    }
}

}  // namespace engine
