/*
 * Provides the scene that the UI tests build on: a fixed-size screen, a root object with a UI
 * root, and under it a panel that draws whatever the tests add. A test adds widgets under the
 * panel, steps a frame and inspects geometry or draw calls. The quad widget keeps a count of its
 * fills, so a test can tell whether its geometry was rebuilt.
 */
#pragma once

#include <string>

#include "engine/app/Screen.h"
#include "engine/assets/Material.h"
#include "engine/assets/Texture2D.h"
#include "engine/object/SceneObject.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidget.h"
#include "tests/support/RuntimeFixture.h"

namespace qov::test {

// A widget that fills its rectangle with one quad of its colour.
class QuadWidget : public engine::UIWidget {
    ENGINE_TYPE(QuadWidget, UIWidget, "Test.QuadWidget")

public:
    int fills = 0;

protected:
    void OnFill(engine::UIGeometry& g) override {
        ++fills;
        // x and y are one corner of the rectangle and z and w the opposite one, which is how they
        // are passed to the quad.
        const engine::Vector4 d = drawingDimensions();
        g.AddQuad({d.x, d.y, 0}, {d.z, d.w, 0}, {0, 0}, {1, 1}, engine::Color32(color()));
    }
};

// A UI root at the origin on a 1280 x 720 screen (UI units are pixels) with one panel.
class UIScene : public RuntimeFixture {
protected:
    void SetUp() override {
        RuntimeFixture::SetUp();
        // The resolution is set before the root is created, so the root starts out with the 1280 x
        // 720 screen.
        engine::Screen::SetResolution(1280, 720, false);
        rootObject_ = engine::SceneObject::Create("UIRoot");
        root_ = rootObject_->AddComponent<engine::UIRoot>();
        panelObject_ = engine::SceneObject::Create("Panel", rootObject_);
        panel_ = panelObject_->AddComponent<engine::UIPanel>();
    }

    // Without a parent the widget goes under the scene's panel. A null material leaves the
    // widget's own material setting untouched.
    template <class W = QuadWidget>
    W* Add(const std::string& name, int depth, engine::Material* material = nullptr,
           engine::SceneObject* parent = nullptr) {
        engine::SceneObject* so = engine::SceneObject::Create(name, parent ? parent : panelObject_);
        W* w = so->AddComponent<W>();
        w->SetDepth(depth);
        if (material) {
            w->SetMaterial(material);
        }
        return w;
    }

    engine::Material* NewMaterial(const std::string& name, engine::Texture* texture = nullptr) {
        engine::Material* m = engine::NewObject<engine::Material>();
        m->SetName(name);
        m->SetMainTexture(texture);
        return m;
    }

    engine::SceneObject* rootObject_ = nullptr;
    engine::UIRoot* root_ = nullptr;
    engine::SceneObject* panelObject_ = nullptr;
    engine::UIPanel* panel_ = nullptr;
};

}  // namespace qov::test
