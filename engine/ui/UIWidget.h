#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "engine/assets/Material.h"
#include "engine/assets/Shader.h"
#include "engine/assets/Texture.h"
#include "engine/object/Color.h"
#include "engine/object/Fields.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector4.h"
#include "engine/ui/UIDrawCall.h"
#include "engine/ui/UIGeometry.h"
#include "engine/ui/UIRect.h"

namespace engine {

class UIPanel;

enum class UIPivot {
    TopLeft = 0,
    Top = 1,
    TopRight = 2,
    Left = 3,
    Center = 4,
    Right = 5,
    BottomLeft = 6,
    Bottom = 7,
    BottomRight = 8
};
inline auto EnumNames(UIPivot) {
    return EnumList<UIPivot>{{"TopLeft", UIPivot::TopLeft},        {"Top", UIPivot::Top},
                             {"TopRight", UIPivot::TopRight},      {"Left", UIPivot::Left},
                             {"Center", UIPivot::Center},          {"Right", UIPivot::Right},
                             {"BottomLeft", UIPivot::BottomLeft},  {"Bottom", UIPivot::Bottom},
                             {"BottomRight", UIPivot::BottomRight}};
}

enum class UIAspectRatio { Free = 0, BasedOnWidth = 1, BasedOnHeight = 2 };
inline auto EnumNames(UIAspectRatio) {
    return EnumList<UIAspectRatio>{{"Free", UIAspectRatio::Free},
                                   {"BasedOnWidth", UIAspectRatio::BasedOnWidth},
                                   {"BasedOnHeight", UIAspectRatio::BasedOnHeight}};
}

// Something drawn: a rectangle of `width` x `height` UI units around its pivot, with a
// colour, a depth (higher draws later) and what it draws with (material, main texture,
// shader).
//
// Writing a widget: override OnFill(UIGeometry&) to append quads (UIGeometry::AddQuad, four
// vertices each, in the widget's local space: the pivot is the origin, drawingDimensions()
// gives the rectangle) and EstimateVertexCount() so the lists come from the pools at the
// right size; override mainTexture()/shader() when the texture comes from elsewhere (an
// atlas, a font). Call MarkAsChanged() whenever what OnFill produces changes; geometry is
// rebuilt only then (or moved when the transform moved). Anything that changes the batch
// key (material, texture, shader, depth, tags) must call RemoveFromPanel() and then
// CreatePanel() so the panel rebuilds its draw calls.
//
// Joining a panel: an enabled widget finds the nearest UIPanel above it (making one on the
// top object when there is none) at start and whenever its parent chain changes, and leaves
// it when disabled or destroyed.
class UIWidget : public UIRect {
    ENGINE_TYPE(UIWidget, UIRect, "Engine.UIWidget")

public:
    UIWidget() = default;
    ~UIWidget() override;

    const Color& color() const { return color_; }
    void SetColor(const Color& c);
    // Changes red, green and blue only.
    void SetColorNoAlpha(const Color& c);
    float alpha() const override { return color_.a; }
    void SetAlpha(float value) override;
    float CalculateFinalAlpha() const override;

    UIPivot pivot() const { return pivot_; }
    // Moves the transform so the rectangle stays where it is.
    void SetPivot(UIPivot p);
    // Changes the pivot and leaves the transform alone (the rectangle moves).
    void SetRawPivot(UIPivot p);
    // (0..1, 0..1) of the rectangle: (0, 0) bottom-left.
    Vector2 pivotOffset() const { return PivotOffset(pivot_); }
    static Vector2 PivotOffset(UIPivot p);

    int width() const { return width_; }
    int height() const { return height_; }
    void SetWidth(int w);
    void SetHeight(int h);
    void SetDimensions(int w, int h);
    virtual int minWidth() const { return 2; }
    virtual int minHeight() const { return 2; }
    UIAspectRatio keepAspectRatio = UIAspectRatio::Free;
    float aspectRatio = 1.0f;

    int depth() const { return depth_; }
    void SetDepth(int d);

    // Material, main texture and shader; subclasses may take them from elsewhere.
    virtual Material* material() const { return material_.Get(); }
    virtual void SetMaterial(Material* m);
    virtual Texture* mainTexture() const;
    virtual void SetMainTexture(Texture* t);
    virtual Shader* shader() const;
    virtual void SetShader(Shader* s);

    // The framework's part of the batch key.
    const UIBatchTags& batchTags() const { return tags_; }
    void SetBatchTags(const UIBatchTags& tags);
    // A place in the depth order without geometry of its own: it gets a draw call of its
    // own, which something else (a particle renderer) draws in.
    bool isCustomRenderer() const { return customRenderer_; }
    void SetCustomRenderer(bool value);
    UIBatchKey batchKey() const;

    // Local rectangle (x0, y0, x1, y1) that OnFill covers.
    virtual Vector4 drawingDimensions() const;
    // Border sizes (left, bottom, right, top) for slicing; none by default.
    virtual Vector4 border() const { return {}; }
    std::array<Vector3, 4> localCorners() const override;
    Vector2 localSize() const { return {static_cast<float>(width_), static_cast<float>(height_)}; }

    // Whether OnFill is called at all (off for custom renderers).
    bool fillGeometry = true;
    // Leaves the widget out when its rectangle lies outside the panel's clip region.
    bool hideIfOffScreen = false;
    // Drawn mirrored about its own rectangle while the game reads right to left.
    bool isflipVert = false;

    UIPanel* panel() const { return panel_; }
    UIDrawCall* drawCall() const { return drawCall_; }
    const UIGeometry& geometry() const { return geometry_; }
    bool hasVertices() const { return geometry_.hasVertices(); }
    bool isVisible() const { return visible_; }

    virtual void MarkAsChanged();
    void Invalidate(bool includeChildren) override;
    // Snaps position and size to whole units (sprites and textures take their image size).
    virtual void MakePixelPerfect();

    // Joins the nearest panel above (made when missing); null when inactive or disabled.
    UIPanel* CreatePanel();
    void RemoveFromPanel();

    // Called by the panel: rebuilds or moves the geometry when due; true when it changed.
    bool UpdateGeometry(const Matrix4x4& worldToPanel, bool transformsMayHaveMoved);
    void SetDrawCall(UIDrawCall* dc) { drawCall_ = dc; }

    // Panel order: depth, then material, texture and shader so equal depths batch.
    static bool PanelCompare(const UIWidget* a, const UIWidget* b);

    // Called after the size or position changed (the input half's colliders follow).
    std::function<void(UIWidget*)> onChange;

    static void DeclareFields(Fields<UIWidget>& f) {
        f.Field("color", &UIWidget::color_);
        f.Field("pivot", &UIWidget::pivot_);
        f.Field("width", &UIWidget::width_);
        f.Field("height", &UIWidget::height_);
        f.Field("depth", &UIWidget::depth_);
        f.Field("material", &UIWidget::material_);
        f.Field("keepAspectRatio", &UIWidget::keepAspectRatio);
        f.Field("aspectRatio", &UIWidget::aspectRatio);
        f.Field("hideIfOffScreen", &UIWidget::hideIfOffScreen);
        f.Field("isflipVert", &UIWidget::isflipVert);
        f.AfterRead(&UIWidget::MarkAsChanged);
    }

protected:
    // Appends the widget's quads in local space.
    virtual void OnFill(UIGeometry& geometry) { (void)geometry; }
    virtual size_t EstimateVertexCount() const { return 4; }

    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnStartRect() override;
    void OnUpdate() override;
    void OnAnchor() override;

    // The panel's alpha changed, or anything else every widget must look at again.
    friend class UIPanel;

    Handle<Material> material_;
    UIPivot pivot_ = UIPivot::Center;
    int width_ = 100;
    int height_ = 100;

    // The batch key changed: the panel rebuilds its draw calls.
    void Rejoin();

private:
    Matrix4x4 ToPanel(const Matrix4x4& worldToPanel) const;

    Color color_;
    int depth_ = 0;
    UIPanel* panel_ = nullptr;
    UIDrawCall* drawCall_ = nullptr;
    UIGeometry geometry_;
    UIBatchTags tags_;
    bool customRenderer_ = false;
    bool changed_ = true;
    bool visible_ = false;
    bool joinAllowed_ = false;  // started (or asked to join early)
    uint64_t chainStamp_ = 0;
    uint64_t parentCheckStamp_ = 0;
    uint64_t parentChainStamp_ = 0;
    float lastAlpha_ = -1.0f;
};

}  // namespace engine
