/*
 * Keeps pointer, hover and selection state in one record per Runtime and drives the UI events from
 * it. In OnFrame the front camera of the depth-sorted list reads touches, mouse and keys; the
 * mouse and touch passes cast a ray for the object under each pointer and hand press, move and
 * release to ProcessPointer, which sends the events through Notify. EventScope records the sending
 * camera and pointer for the length of a call, so handlers can ask for them through the static
 * getters. State is generally updated before the handlers that may query it are called.
 */
#include "engine/ui/UICamera.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/app/Application.h"
#include "engine/app/Input.h"
#include "engine/object/Transform.h"
#include "engine/render/Camera.h"
#include "engine/runtime/Runtime.h"
#include "engine/runtime/Time.h"
#include "engine/ui/UICollider.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UIInput.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIWidget.h"

namespace engine {

namespace {

using MouseOrTouch = UICamera::MouseOrTouch;

// Event state of one Runtime: a new Runtime starts afresh.
struct World {
    uint64_t serial = 0;
    std::vector<UICamera*> cameras;
    // The -1 in the frame fields stands for not done yet. OnEnable also writes it to sortedFrame
    // to force a new sort.
    int sortedFrame = -1;
    int handledFrame = -1;
    UICamera* current = nullptr;
    MouseOrTouch* currentTouch = nullptr;
    std::string currentKey;
    UIControlScheme scheme = UIControlScheme::Mouse;
    std::array<MouseOrTouch, 3> mouse;
    // Button state of the previous mouse pass; comparing it with the live state gives the press
    // and release edges.
    std::array<bool, 3> mouseDown{};
    bool mouseSeen = false;
    std::vector<MouseOrTouch> touches;  // active fingers, reused
    std::vector<int> ignored;           // fingers put down while multi-touch was off
    Handle<SceneObject> lastClicked;    // for double clicks, across pointers
    // Far enough in the past that the first click cannot count as the second half of a double
    // click.
    float lastClickTime = -1000.0f;
    Handle<SceneObject> hovered;
    Handle<SceneObject> selected;
    UICamera::HitInfo lastHit;
    Vector2 lastTouchPosition;
    int lateFrame = -1;
};

// Returns the one static record, emptied first when the current Runtime's serial differs from the
// stored one. With no Runtime the serial counts as 0. The mouse slots get ids -1, -2 and -3 again
// after a reset, because a default pointer has id 0, which would read as a finger.
World& W() {
    static World world;
    const Runtime* rt = Runtime::Current();
    const uint64_t serial = rt ? rt->serial() : 0;
    if (world.serial != serial) {
        world.cameras.clear();
        world = World();
        world.serial = serial;
        for (int i = 0; i < 3; ++i) {
            world.mouse[static_cast<size_t>(i)].id = -1 - i;
        }
    }
    return world;
}

// Which camera and pointer the events being sent come from; restored on scope exit.
class EventScope {
public:
    // Saves the previous camera and pointer so scopes can nest: OnFrame opens one with no pointer,
    // ProcessPointer opens another with its pointer, and when that ends currentTouch() is null
    // again.
    EventScope(UICamera* camera, MouseOrTouch* touch)
        : world_(W()), camera_(world_.current), touch_(world_.currentTouch) {
        world_.current = camera;
        world_.currentTouch = touch;
    }
    ~EventScope() {
        world_.current = camera_;
        world_.currentTouch = touch_;
    }
    EventScope(const EventScope&) = delete;
    EventScope& operator=(const EventScope&) = delete;

private:
    World& world_;
    UICamera* camera_;
    MouseOrTouch* touch_;
};

float Length(const Vector2& v) {
    return std::sqrt(v.x * v.x + v.y * v.y);
}

// The highest widget at or below `so`.
const UIWidget* HighestWidget(const SceneObject* so) {
    const UIWidget* best = so->GetComponent<UIWidget>();
    for (const SceneObject* child : so->children()) {
        if (!child->activeInHierarchy()) {
            continue;
        }
        const UIWidget* w = HighestWidget(child);
        if (w && (!best || w->depth() > best->depth())) {
            best = w;
        }
    }
    return best;
}

// Depth of what a collider stands for: its own widget, else the highest widget below it,
// else its panel alone.
void DepthOf(const UICollider* c, int& panelDepth, int& depth) {
    const UIWidget* w = c->GetComponent<UIWidget>();
    if (!w) {
        w = HighestWidget(c->sceneObject());
    }
    const UIPanel* p = w && w->panel() ? w->panel() : UIPanel::Find(c->transform(), false);
    panelDepth = p ? p->depth() : 0;
    depth = w ? w->depth() : 0;
}

// Inside the clip region of every clipping panel above.
bool InsideClipping(const Transform* t, const Vector3& world) {
    for (const UIPanel* p = UIPanel::Find(const_cast<Transform*>(t), false); p;
         p = p->parentPanel()) {
        if (!p->IsVisible(world)) {
            return false;
        }
    }
    return true;
}

bool RaycastCamera(const UICamera* uc, const Vector2& screen, UICamera::HitInfo& best) {
    const Camera* cam = uc->cachedCamera();
    if (!cam || !cam->isActiveAndEnabled()) {
        return false;
    }
    // The ray starts at the screen point and runs along the camera's forward axis, the same
    // direction for every pixel, as in an orthographic view.
    const Vector3 origin = cam->ScreenToWorldPoint(Vector3(screen.x, screen.y, 0.0f));
    const Vector3 dir = cam->transform()->forward();
    // A layer must be set in both masks, so an object the camera does not draw gets no events
    // through it. Layer 3, for example, is tested with bit value 8.
    const int mask = uc->eventReceiverMask & cam->cullingMask;
    bool found = false;
    for (const UICollider* c : UICollider::list()) {
        const SceneObject* so = c->sceneObject();
        // Layers outside 0 to 31 have no bit in the mask, and shifting by them would be undefined.
        if (!so || !so->activeInHierarchy() || so->layer < 0 || so->layer > 31 ||
            (mask & (1 << so->layer)) == 0) {
            continue;
        }
        Vector3 local;
        if (!c->LocalHit(origin, dir, local) || !c->Contains(local)) {
            continue;
        }
        const Vector3 world = c->transform()->TransformPoint(local);
        if (!InsideClipping(c->transform(), world)) {
            continue;
        }
        int panelDepth = 0;
        int depth = 0;
        DepthOf(c, panelDepth, depth);
        // Panel depth decides first, widget depth only on a tie: panel 2 with widget 1 beats panel
        // 1 with widget 50. On equal depths the collider met first stays. The test on found lets
        // the first hit in even when its depths are negative, below the zeros that best starts
        // with.
        if (found && (panelDepth < best.panelDepth ||
                      (panelDepth == best.panelDepth && depth <= best.depth))) {
            continue;
        }
        found = true;
        best.object = Handle<SceneObject>(const_cast<SceneObject*>(so));
        best.point = world;
        best.panelDepth = panelDepth;
        best.depth = depth;
    }
    return found;
}

// Orders the cameras by descending depth at most once per frame, so a depth changed after the sort
// takes effect in the next frame unless a camera is enabled meanwhile. A UICamera without a Camera
// gets -1e30 and goes to the end.
void SortCameras(World& w) {
    const int frame = Time::frameCount();
    if (w.sortedFrame == frame) {
        return;
    }
    w.sortedFrame = frame;
    auto& v = w.cameras;
    // Insertion sort: stable and without allocation.
    for (size_t i = 1; i < v.size(); ++i) {
        UICamera* c = v[i];
        const Camera* cc = c->cachedCamera();
        const float d = cc ? cc->depth : -1e30f;
        size_t j = i;
        for (; j > 0; --j) {
            const Camera* pc = v[j - 1]->cachedCamera();
            // Stopping on equal depths keeps ties in their present order. Depths 0, 5, 5 become 5,
            // 5, 0 with the two fives not swapped.
            if ((pc ? pc->depth : -1e30f) >= d) {
                break;
            }
            v[j] = v[j - 1];
        }
        v[j] = c;
    }
}

}  // namespace

// Looked up on each call, so the result follows components being added or removed; null when no
// Camera sits beside this one.
Camera* UICamera::cachedCamera() const {
    return GetComponent<Camera>();
}

// The reference is to the live list, which changes when a UI camera is enabled or disabled.
const std::vector<UICamera*>& UICamera::list() {
    World& w = W();
    SortCameras(w);
    return w.cameras;
}

UICamera* UICamera::eventHandler() {
    const auto& l = list();
    return l.empty() ? nullptr : l.front();
}

UICamera* UICamera::current() {
    World& w = W();
    return w.current ? w.current : eventHandler();
}

Camera* UICamera::currentCamera() {
    UICamera* c = current();
    return c ? c->cachedCamera() : nullptr;
}

UIControlScheme UICamera::currentScheme() {
    return W().scheme;
}

void UICamera::SetCurrentScheme(ControlScheme scheme) {
    W().scheme = scheme;
}

UICamera::MouseOrTouch* UICamera::currentTouch() {
    return W().currentTouch;
}

int UICamera::currentTouchID() {
    const MouseOrTouch* t = W().currentTouch;
    // -100 cannot be mistaken for a mouse button, whose ids are -1 to -3.
    return t ? t->id : -100;
}

const std::string& UICamera::currentKey() {
    return W().currentKey;
}

Vector2 UICamera::lastTouchPosition() {
    return W().lastTouchPosition;
}

const UICamera::HitInfo& UICamera::lastHit() {
    return W().lastHit;
}

SceneObject* UICamera::hoveredObject() {
    return W().hovered.Get();
}

SceneObject* UICamera::selectedObject() {
    return W().selected.Get();
}

void UICamera::SetSelectedObject(SceneObject* so) {
    World& w = W();
    SceneObject* old = w.selected.Get();
    if (old == so) {
        return;
    }
    // The new one is in place before the old one hears, so a deselected input can tell
    // where the focus went.
    w.selected = Handle<SceneObject>(so);
    Notify(old, [](UIEventHandler& h) { h.OnSelect(false); });
    // A handler of the deselect event may itself have moved the selection. In that case this
    // object is no longer selected and must not be told that it is.
    if (w.selected.Get() == so) {
        Notify(so, [](UIEventHandler& h) { h.OnSelect(true); });
    }
}

bool UICamera::isDragging() {
    World& w = W();
    for (const MouseOrTouch& m : w.mouse) {
        if (m.dragStarted && m.pressed) {
            return true;
        }
    }
    for (const MouseOrTouch& t : w.touches) {
        if (t.dragStarted && t.pressed) {
            return true;
        }
    }
    return false;
}

bool UICamera::inputHasFocus() {
    const SceneObject* so = selectedObject();
    const UIInput* input = so && so->activeInHierarchy() ? so->GetComponent<UIInput>() : nullptr;
    return input && input->isActiveAndEnabled();
}

bool UICamera::IsPressed(const SceneObject* so) {
    if (!so) {
        return false;
    }
    World& w = W();
    for (const MouseOrTouch& m : w.mouse) {
        if (m.pressed.Get() == so) {
            return true;
        }
    }
    for (const MouseOrTouch& t : w.touches) {
        if (t.pressed.Get() == so) {
            return true;
        }
    }
    return false;
}

// Counts pointers that hold an object, mouse buttons included. A finger resting on empty space
// adds nothing.
int UICamera::touchCount() {
    World& w = W();
    int n = 0;
    for (const MouseOrTouch& m : w.mouse) {
        n += m.pressed ? 1 : 0;
    }
    for (const MouseOrTouch& t : w.touches) {
        n += t.pressed ? 1 : 0;
    }
    return n;
}

int UICamera::dragCount() {
    World& w = W();
    int n = 0;
    for (const MouseOrTouch& m : w.mouse) {
        n += m.dragStarted && m.pressed ? 1 : 0;
    }
    for (const MouseOrTouch& t : w.touches) {
        n += t.dragStarted && t.pressed ? 1 : 0;
    }
    return n;
}

int UICamera::lateFrameCount() {
    return W().lateFrame;
}

SceneObject* UICamera::Raycast(const Vector2& screen, HitInfo* hit) {
    World& w = W();
    // The first camera with a hit ends the search, so panel and widget depths are compared within
    // one camera only, and a camera further back is reached only where those in front hit nothing.
    for (UICamera* uc : list()) {
        if (!uc->isActiveAndEnabled()) {
            continue;
        }
        HitInfo best;
        if (RaycastCamera(uc, screen, best)) {
            // Each query overwrites this, a miss with an empty record, so lastHit() describes the
            // latest ray cast by anyone, not necessarily the one behind the current event.
            w.lastHit = best;
            if (hit) {
                *hit = best;
            }
            return best.object.Get();
        }
    }
    w.lastHit = HitInfo{};
    if (hit) {
        *hit = HitInfo{};
    }
    return nullptr;
}

bool UICamera::isOverUI() {
    for (const Touch& t : Input::touches()) {
        if (Raycast(t.position)) {
            return true;
        }
    }
    return Raycast(Input::mousePosition()) != nullptr;
}

void UICamera::OnEnable() {
    World& w = W();
    if (std::find(w.cameras.begin(), w.cameras.end(), this) == w.cameras.end()) {
        w.cameras.push_back(this);
    }
    // The new camera was appended at the end, so the list must be sorted again even if that was
    // already done this frame.
    w.sortedFrame = -1;
    // Mobile platforms start out in the touch scheme, until a mouse pass has run.
    if (Application::isMobilePlatform() && !w.mouseSeen) {
        w.scheme = UIControlScheme::Touch;
    }
}

void UICamera::OnDisable() {
    World& w = W();
    // Removing an entry leaves the others in order, so no new sort is needed.
    w.cameras.erase(std::remove(w.cameras.begin(), w.cameras.end(), this), w.cameras.end());
    if (w.current == this) {
        w.current = nullptr;
    }
}

void UICamera::OnFrame() {
    World& w = W();
    // Each UI camera gets this call, but only the front one goes on. The frame check covers a
    // handler that enables or disables cameras: another may then become the front one within the
    // same frame and would process the same input again.
    if (eventHandler() != this || w.handledFrame == Time::frameCount()) {
        return;
    }
    w.handledFrame = Time::frameCount();
    EventScope scope(this, nullptr);
    bool touched = false;
    if (useTouch) {
        // Read before ProcessTouches, which drops lifted fingers. The frame that releases the last
        // finger therefore still counts as touched and skips the mouse, so a finger that also
        // appears as mouse input does not act twice.
        touched = Input::touchCount() > 0 || !w.touches.empty();
        ProcessTouches();
    }
    if (useMouse && !touched) {
        ProcessMouse();
    }
    if (useKeyboard) {
        ProcessKeys();
    }
}

void UICamera::OnLateFrame() {
    World& w = W();
    // Each camera's late pass records the frame, while the screen size is checked by the front
    // camera alone.
    w.lateFrame = Time::frameCount();
    if (eventHandler() == this) {
        UIHooks::CheckScreenSize();
    }
}

void UICamera::SetHovered(SceneObject* so) {
    World& w = W();
    SceneObject* old = w.hovered.Get();
    if (old == so) {
        return;
    }
    // Stored before either event goes out, so a handler that asks for hoveredObject() already sees
    // the new object, even while the old one is being told it lost the hover.
    w.hovered = Handle<SceneObject>(so);
    Notify(old, [](UIEventHandler& h) { h.OnHover(false); });
    Notify(so, [](UIEventHandler& h) { h.OnHover(true); });
}

void UICamera::ProcessMouse() {
    World& w = W();
    const Vector2 pos = Input::mousePosition();
    bool anyDown = false;
    bool anyChange = false;
    for (int b = 0; b < 3; ++b) {
        const bool down = Input::GetMouseButton(b);
        anyDown = anyDown || down;
        anyChange = anyChange || down != w.mouseDown[static_cast<size_t>(b)];
    }
    // The first pass counts as a move because there is no earlier position to compare with.
    const bool moved = !w.mouseSeen || !(pos == w.mouse[0].pos);
    if (!w.mouseSeen || moved || anyChange) {
        // The very first reading does not switch the scheme, so a platform that began in touch
        // stays there until the mouse really moves or a button changes.
        if (w.mouseSeen && (moved || anyChange)) {
            w.scheme = UIControlScheme::Mouse;
        }
        w.mouseSeen = true;
    }
    // One ray serves all three buttons.
    SceneObject* hit = nullptr;
    // The ray is skipped while the mouse rests with no button down and nothing hovered. A hovered
    // object keeps it running, so the hover ends when that object moves away from a still mouse.
    if (moved || anyChange || anyDown || w.hovered) {
        hit = Raycast(pos);
    }
    for (int b = 0; b < 3; ++b) {
        MouseOrTouch& m = w.mouse[static_cast<size_t>(b)];
        const bool down = Input::GetMouseButton(b);
        const bool pressed = down && !w.mouseDown[static_cast<size_t>(b)];
        const bool released = !down && w.mouseDown[static_cast<size_t>(b)];
        // Updated only after both edges are taken from the old value; done earlier, neither a
        // press nor a release would show.
        w.mouseDown[static_cast<size_t>(b)] = down;
        m.lastPos = m.pos;
        m.pos = pos;
        m.delta = m.pos - m.lastPos;
        m.current = Handle<SceneObject>(hit);
        // A held button goes on being processed only if it pressed something. The position and
        // delta above are kept up to date regardless, so a later move is measured from the
        // previous frame.
        if (pressed || released || m.pressed) {
            w.lastTouchPosition = pos;
            ProcessPointer(m, pressed, released, mouseDragThreshold, mouseClickThreshold);
        }
    }
    // Hover is frozen while a button is held and catches up after the release events. Releasing
    // outside a UIButtonScale thus sends OnPress(false) while it is still the hovered object, then
    // OnHover(false).
    if (!anyDown) {
        SetHovered(hit);
    }
    const float scroll = scrollAxisName.empty() ? 0.0f : Input::GetAxis(scrollAxisName);
    if (scroll != 0.0f) {
        // Scrolling goes to the hovered object, with the first button's pointer reported as the
        // current one.
        EventScope scope(this, &w.mouse[0]);
        Notify(w.hovered.Get(), [scroll](UIEventHandler& h) { h.OnScroll(scroll); });
    }
}

void UICamera::ProcessTouches() {
    World& w = W();
    const std::vector<Touch>& touches = Input::touches();
    // Fingers that vanished without an end phase are released where they were.
    for (size_t i = 0; i < w.touches.size();) {
        const int id = w.touches[i].id;
        const bool present = std::any_of(touches.begin(), touches.end(),
                                         [id](const Touch& t) { return t.fingerId == id; });
        if (present) {
            ++i;
            continue;
        }
        MouseOrTouch& t = w.touches[i];
        // A finger that disappeared did not finish a tap, so its release must not click.
        t.clickNotification = ClickNotification::None;
        ProcessPointer(t, false, true, touchDragThreshold, touchClickThreshold);
        // The next finger slides into slot i, so the index is not advanced.
        w.touches.erase(w.touches.begin() + static_cast<std::ptrdiff_t>(i));
    }
    // Ignored fingers are forgotten once they are gone.
    w.ignored.erase(std::remove_if(w.ignored.begin(), w.ignored.end(),
                                   [&](int id) {
                                       return std::none_of(
                                           touches.begin(), touches.end(),
                                           [id](const Touch& t) { return t.fingerId == id; });
                                   }),
                    w.ignored.end());
    for (const Touch& in : touches) {
        const bool ended = in.phase == TouchPhase::Ended || in.phase == TouchPhase::Canceled;
        // An ignored finger stays ignored for its whole contact. If finger 1 lands while finger 0
        // is down, lifting finger 0 does not activate it; it has to lift and touch again.
        auto ignoredAt = std::find(w.ignored.begin(), w.ignored.end(), in.fingerId);
        if (ignoredAt != w.ignored.end()) {
            if (ended) {
                w.ignored.erase(ignoredAt);
            }
            continue;
        }
        auto it = std::find_if(w.touches.begin(), w.touches.end(),
                               [&](const MouseOrTouch& t) { return t.id == in.fingerId; });
        // A finger already down stays down, whatever phase a stale input state repeats.
        const bool began = it == w.touches.end();
        if (it == w.touches.end()) {
            // This finger was never pressed here, so there is nothing to release.
            if (in.phase == TouchPhase::Canceled) {
                continue;
            }
            if (!allowMultiTouch && !w.touches.empty()) {
                // A second finger while one is down: ignored until it lifts.
                if (!ended) {
                    w.ignored.push_back(in.fingerId);
                }
                continue;
            }
            // A finger first seen in its Ended phase is still added. It then has both began and
            // ended set, so a tap shorter than a frame sends its press and its release in one
            // call.
            MouseOrTouch fresh;
            fresh.id = in.fingerId;
            fresh.pos = in.position;
            w.touches.push_back(fresh);
            it = w.touches.end() - 1;
        }
        w.scheme = UIControlScheme::Touch;
        MouseOrTouch& t = *it;
        // A new finger starts with a zero delta, so landing does not look like a drag from some
        // earlier position.
        t.lastPos = began ? in.position : t.pos;
        t.pos = in.position;
        t.delta = t.pos - t.lastPos;
        t.touchBegan = began;
        w.lastTouchPosition = t.pos;
        // A finger that has not moved keeps its object without a new ray, unless there is none;
        // then each frame looks again.
        if (began || ended || t.delta.x != 0.0f || t.delta.y != 0.0f || !t.current) {
            t.current = Handle<SceneObject>(Raycast(t.pos));
        }
        if (in.phase == TouchPhase::Canceled) {
            // This lasts until the release below: only a press resets the setting, and a canceled
            // finger is never new at this point.
            t.clickNotification = ClickNotification::None;
        }
        ProcessPointer(t, began, ended, touchDragThreshold, touchClickThreshold);
        if (ended) {
            const int id = t.id;
            w.touches.erase(std::find_if(w.touches.begin(), w.touches.end(),
                                         [id](const MouseOrTouch& m) { return m.id == id; }));
        }
    }
}

// Runs one pointer through press or movement, then release. The two tests are separate so that a
// press and a release can arrive together, and the release then follows the press. A press skips
// the movement branch, so the delta of that frame does not count towards a drag. The caller must
// have set current and delta first.
void UICamera::ProcessPointer(MouseOrTouch& t, bool pressed, bool released, float dragThreshold,
                              float clickThreshold) {
    World& w = W();
    EventScope scope(this, &t);
    // Unscaled time keeps double clicks working the same while the game is slowed or paused.
    const float now = Time::unscaledTime();
    if (pressed) {
        t.pressStarted = true;
        t.dragStarted = false;
        t.totalDelta = Vector2();
        t.pressTime = now;
        t.clickNotification = ClickNotification::BasedOnDelta;
        // A press whose release never came is closed first, so the old object does not stay in its
        // pressed state.
        if (SceneObject* old = t.pressed.Get()) {
            Notify(old, [](UIEventHandler& h) { h.OnPress(false); });
        }
        t.pressed = t.current;
        t.dragged = t.current;
        t.last = t.current;
        Notify(t.pressed.Get(), [](UIEventHandler& h) { h.OnPress(true); });
        // The press moves the selection (pressing nothing clears it); only the primary
        // pointer selects.
        if (t.id == -1 || t.id >= 0) {
            SetSelectedObject(t.pressed.Get());
        }
    } else if (t.pressed && (t.delta.x != 0.0f || t.delta.y != 0.0f)) {
        // The deltas are summed as vectors, so the thresholds measure distance from the press
        // point rather than the path travelled: 30 pixels right and 30 back give 0.
        t.totalDelta = t.totalDelta + t.delta;
        const float moved = Length(t.totalDelta);
        // With a threshold of 4, an offset of (3, 2) is about 3.6 long and starts nothing, while
        // (4, 3) is 5 and starts the drag.
        if (!t.dragStarted && moved > dragThreshold) {
            t.dragStarted = true;
            Notify(t.dragged.Get(), [](UIEventHandler& h) { h.OnDragStart(); });
            // Set along with the first OnDragOver, so the comparison below does not announce the
            // same object a second time.
            t.last = t.current;
            SceneObject* dragged = t.dragged.Get();
            Notify(t.current.Get(), [dragged](UIEventHandler& h) { h.OnDragOver(dragged); });
        }
        if (t.dragStarted) {
            if (t.current.Get() != t.last.Get()) {
                SceneObject* dragged = t.dragged.Get();
                Notify(t.last.Get(), [dragged](UIEventHandler& h) { h.OnDragOut(dragged); });
                Notify(t.current.Get(), [dragged](UIEventHandler& h) { h.OnDragOver(dragged); });
                t.last = t.current;
            }
            const Vector2 delta = t.delta;
            Notify(t.dragged.Get(), [delta](UIEventHandler& h) { h.OnDrag(delta); });
            // Once lost, the click does not return when the pointer moves back. With the default
            // mouse values, 6 pixels start a drag but still allow a click, and more than 10 rule
            // it out. Only BasedOnDelta is lowered, so a handler that set Always through
            // currentTouch() keeps its click.
            if (t.clickNotification == ClickNotification::BasedOnDelta && moved > clickThreshold) {
                t.clickNotification = ClickNotification::None;
            }
        }
    }
    // The order is OnPress(false), OnDragEnd, OnDrop, OnClick, OnDoubleClick. OnDrop is left out
    // when the drag ends over the dragged object itself.
    if (released) {
        t.pressStarted = false;
        SceneObject* pressedObject = t.pressed.Get();
        Notify(pressedObject, [](UIEventHandler& h) { h.OnPress(false); });
        if (t.dragStarted) {
            SceneObject* dragged = t.dragged.Get();
            Notify(dragged, [](UIEventHandler& h) { h.OnDragEnd(); });
            if (t.current.Get() != dragged) {
                Notify(t.current.Get(), [dragged](UIEventHandler& h) { h.OnDrop(dragged); });
            }
        }
        // A click needs the pointer to be over the object it pressed; sliding off and back within
        // the threshold still counts.
        if (pressedObject && t.current.Get() == pressedObject &&
            t.clickNotification != ClickNotification::None) {
            // Worked out before the last click time is overwritten, or the gap would always be 0.
            // With 0.25 seconds, clicks at 10.0 and 10.2 make a double click, and one at 10.4
            // makes another, because each click becomes the new reference.
            const bool isDouble =
                w.lastClicked.Get() == pressedObject && now - w.lastClickTime < doubleClickTime;
            t.clickTime = now;
            w.lastClickTime = now;
            w.lastClicked = t.pressed;
            Notify(pressedObject, [](UIEventHandler& h) { h.OnClick(); });
            if (isDouble) {
                Notify(pressedObject, [](UIEventHandler& h) { h.OnDoubleClick(); });
            }
        }
        // Cleared only after the events, so IsPressed() still reports the object as held while its
        // release and click handlers run.
        t.pressed = Handle<SceneObject>();
        t.dragged = Handle<SceneObject>();
        t.last = Handle<SceneObject>();
        t.dragStarted = false;
    }
}

void UICamera::ProcessKeys() {
    World& w = W();
    SceneObject* selected = w.selected.Get();
    if (!selected || !selected->activeInHierarchy()) {
        return;
    }
    static const char* const kKeys[] = {"backspace", "delete", "left",  "right", "up",
                                        "down",      "home",   "end",   "tab",   "page up",
                                        "page down", "a",      "enter", "return"};
    auto send = [&](const std::string& key) {
        if (key.empty() || !Input::GetKeyDown(key)) {
            return;
        }
        w.currentKey = key;
        // The selection is read again for each key: if a handler moves the focus, the remaining
        // keys of this frame go to the newly selected object. currentKey() holds the key only
        // during this call.
        Notify(w.selected.Get(), [&key](UIEventHandler& h) { h.OnKey(key); });
        w.currentKey.clear();
    };
    // The configurable keys go first and need not be in the table: by default escape is sent only
    // from here. Unset ones are empty and skipped by send.
    for (const std::string* k : {&submitKey0, &submitKey1, &cancelKey0, &cancelKey1}) {
        send(*k);
    }
    for (const char* k : kKeys) {
        // The submit and cancel keys went above.
        if (submitKey0 == k || submitKey1 == k || cancelKey0 == k || cancelKey1 == k) {
            continue;
        }
        if (Input::GetKeyDown(k)) {
            send(k);
        }
    }
}

}  // namespace engine
