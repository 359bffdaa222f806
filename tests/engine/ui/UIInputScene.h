/*
 * Feeds scripted touches to the UI event system and writes down what each object hears. A test
 * places widgets with Button, acts through Press, MoveTo, Release or Tap, and reads the result
 * with EventsOf. A gesture hands its touches to the global Input and runs the frame itself, so the
 * test needs no Step of its own before it looks at the list. SetUp has to come first, as it puts
 * the camera that turns touches into events under the root.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/app/Input.h"
#include "engine/render/Camera.h"
#include "engine/ui/UICamera.h"
#include "engine/ui/UICollider.h"
#include "engine/ui/UIEventHandler.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {

// Writes down every UI event its object receives, as "press", "release", "click", ...
class EventRecorder : public engine::Behaviour, public engine::UIEventHandler {
    ENGINE_TYPE(EventRecorder, Behaviour, "Test.EventRecorder")

public:
    std::vector<std::string> events;

    void OnHover(bool over) override { events.push_back(over ? "hover" : "unhover"); }
    void OnPress(bool down) override { events.push_back(down ? "press" : "release"); }
    void OnClick() override { events.push_back("click"); }
    void OnDoubleClick() override { events.push_back("double"); }
    void OnSelect(bool s) override { events.push_back(s ? "select" : "deselect"); }
    void OnDragStart() override { events.push_back("dragstart"); }
    // Drags in a row collapse into one entry, so the list does not depend on how many frames a
    // drag lasted. Drag, drag, "over:b", drag is written as "drag", "over:b", "drag".
    void OnDrag(const engine::Vector2&) override {
        if (events.empty() || events.back() != "drag") {
            events.push_back("drag");
        }
    }
    // The name is copied at the time of the event, so the entry stays good if that object is
    // destroyed later. A null object is written as "-".
    void OnDragOver(engine::SceneObject* d) override {
        events.push_back("over:" + (d ? d->name() : std::string("-")));
    }
    void OnDragOut(engine::SceneObject* d) override {
        events.push_back("out:" + (d ? d->name() : std::string("-")));
    }
    void OnDragEnd() override { events.push_back("dragend"); }
    void OnDrop(engine::SceneObject* d) override {
        events.push_back("drop:" + (d ? d->name() : std::string("-")));
    }
    void OnKey(std::string_view key) override { events.push_back("key:" + std::string(key)); }
};

// The UI scene with a UI camera on the root: a screen pixel (x, y) is UI point
// (x - 640, y - 360), so tests speak in UI units around the screen's centre.
class UIInputScene : public UIScene {
protected:
    void SetUp() override {
        UIScene::SetUp();
        cameraObject_ = engine::SceneObject::Create("Camera", rootObject_);
        camera_ = cameraObject_->AddComponent<engine::Camera>();
        uiCamera_ = cameraObject_->AddComponent<engine::UICamera>();
        Step();
    }

    // The offsets are half of a 1280 x 720 screen, so UI (-50, 20) becomes pixel (590, 380). A
    // test that changes the resolution cannot use this.
    static engine::Vector2 Screen(engine::Vector2 ui) { return {ui.x + 640.0f, ui.y + 360.0f}; }

    // A widget of `w` x `h` at `pos` with a collider and an event recorder.
    QuadWidget* Button(const std::string& name, engine::Vector2 pos, int depth, int w = 100,
                       int h = 40, engine::SceneObject* parent = nullptr) {
        QuadWidget* q = Add(name, depth, nullptr, parent);
        q->SetDimensions(w, h);
        q->transform()->SetLocalPosition({pos.x, pos.y, 0});
        q->sceneObject()->AddComponent<engine::UICollider>();
        q->sceneObject()->AddComponent<EventRecorder>();
        return q;
    }
    // The widget must carry an EventRecorder, as those from Button do, because the component is
    // used without a check. The reference is to the live list, so a test may clear it between
    // gestures.
    static std::vector<std::string>& EventsOf(engine::UIWidget* w) {
        return w->GetComponent<EventRecorder>()->events;
    }

    // One frame with these touches.
    void Touches(std::vector<engine::Touch> touches) {
        // The touches have to be set before the frame runs, since the frame is what reads them.
        engine::Input::SetTouches(std::move(touches));
        Step();
    }
    static engine::Touch Finger(int id, engine::Vector2 ui, engine::TouchPhase phase) {
        engine::Touch t;
        t.fingerId = id;
        t.position = Screen(ui);
        t.phase = phase;
        return t;
    }
    void Press(engine::Vector2 ui, int finger = 0) {
        Touches({Finger(finger, ui, engine::TouchPhase::Began)});
    }
    void MoveTo(engine::Vector2 ui, int finger = 0) {
        Touches({Finger(finger, ui, engine::TouchPhase::Moved)});
    }
    // Takes two frames: one that reports the finger as Ended, and one without touches, so the
    // ended finger is not still set when the test runs its next frame.
    void Release(engine::Vector2 ui, int finger = 0) {
        Touches({Finger(finger, ui, engine::TouchPhase::Ended)});
        Touches({});
    }
    void Tap(engine::Vector2 ui) {
        Press(ui);
        Release(ui);
    }

    engine::SceneObject* cameraObject_ = nullptr;
    engine::Camera* camera_ = nullptr;
    engine::UICamera* uiCamera_ = nullptr;
};

}  // namespace qov::test
