#pragma once

#include <string_view>

#include "engine/object/Vector2.h"

namespace engine {

class SceneObject;

// What a component on a scene object with a UICollider receives from the UI camera. The
// camera sends each event to every enabled component of the object that implements this;
// UICamera::current, currentTouch and currentTouchID say where it came from.
class UIEventHandler {
public:
    virtual ~UIEventHandler() = default;

    virtual void OnHover(bool isOver) { (void)isOver; }
    virtual void OnPress(bool isPressed) { (void)isPressed; }
    // Released over the object it was pressed on, without dragging past the click threshold.
    virtual void OnClick() {}
    virtual void OnDoubleClick() {}
    virtual void OnSelect(bool selected) { (void)selected; }
    virtual void OnDragStart() {}
    // `delta`: how far the touch moved this frame, in screen pixels.
    virtual void OnDrag(const Vector2& delta) { (void)delta; }
    virtual void OnDragOver(SceneObject* dragged) { (void)dragged; }
    virtual void OnDragOut(SceneObject* dragged) { (void)dragged; }
    virtual void OnDragEnd() {}
    // Something dragged was released over this object.
    virtual void OnDrop(SceneObject* dragged) { (void)dragged; }
    virtual void OnScroll(float delta) { (void)delta; }
    // A key went down while this object was selected ("return", "escape", "left", ...).
    virtual void OnKey(std::string_view key) { (void)key; }
};

}  // namespace engine
