#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/object/Fields.h"
#include "engine/object/Vector2.h"
#include "engine/object/Vector4.h"
#include "engine/ui/UIDrawCall.h"
#include "engine/ui/UIRect.h"

namespace engine {

class UIWidget;

enum class UIRenderQueue { Automatic = 0, StartAt = 1, Explicit = 2 };
inline auto EnumNames(UIRenderQueue) {
    return EnumList<UIRenderQueue>{{"Automatic", UIRenderQueue::Automatic},
                                   {"StartAt", UIRenderQueue::StartAt},
                                   {"Explicit", UIRenderQueue::Explicit}};
}

// Collects the widgets below it (up to the next panel) and batches them into draw calls:
// widgets in depth order, consecutive ones with equal batch keys sharing one. Panels draw in
// order of their depth; each takes render queues from `startingRenderQueue` on (automatic
// panels follow each other). A clipping panel limits what its widgets show to its clip
// region (`baseClipRegion`: centre x, y and size w, h, moved by `clipOffset`).
//
// All panels update once per frame, late (RefreshAllPanels): widgets whose geometry changed
// are rebuilt, their draw calls refilled, and the draw calls of the whole panel rebuilt only
// when a widget joined, left, or changed depth or batch key. A frame in which nothing
// changed walks the widgets once and allocates nothing.
class UIPanel : public UIRect {
    ENGINE_CREATABLE_TYPE(UIPanel, UIRect, "Engine.UIPanel")

public:
    using Clipping = UIClipping;
    using RenderQueue = UIRenderQueue;

    UIPanel() = default;
    ~UIPanel() override;

    float alpha() const override { return alpha_; }
    void SetAlpha(float value) override;
    float CalculateFinalAlpha() const override;

    int depth() const { return depth_; }
    void SetDepth(int d);

    Clipping clipping() const { return clipping_; }
    void SetClipping(Clipping c);
    bool hasClipping() const {
        return clipping_ == Clipping::SoftClip || clipping_ == Clipping::AlphaClip;
    }
    bool hasCumulativeClipping() const;
    const Vector4& baseClipRegion() const { return baseClipRegion_; }
    void SetBaseClipRegion(const Vector4& r);
    const Vector2& clipOffset() const { return clipOffset_; }
    // Calls onClipMove when it changes.
    void SetClipOffset(const Vector2& o);
    const Vector2& clipSoftness() const { return clipSoftness_; }
    void SetClipSoftness(const Vector2& s);
    // The region in the panel's space with the offset applied: centre x, y, size w, h; the
    // whole view when the panel does not clip.
    Vector4 finalClipRegion() const;
    // Size of the view: the clip region, or the screen in UI units.
    Vector2 GetViewSize() const;
    std::array<Vector3, 4> localCorners() const override;
    // How far the rectangle (min, max in the panel's space) must move to lie inside the
    // clip region (the softness kept clear when `softBorderPadding`).
    Vector3 CalculateConstrainOffset(const Vector2& min, const Vector2& max) const;
    // The offset that moves the rectangle (min, max) inside the area (minArea, maxArea);
    // a rectangle larger than the area is aligned by its near edges.
    static Vector2 ConstrainRect(Vector2 minRect, Vector2 maxRect, Vector2 minArea,
                                 Vector2 maxArea);
    bool IsVisible(const Vector3& worldPos) const;
    bool IsVisible(const UIWidget* w) const;

    RenderQueue renderQueue = RenderQueue::Automatic;
    int startingRenderQueue = 3000;
    int sortingOrder() const { return sortingOrder_; }
    void SetSortingOrder(int v);
    std::string sortingLayerName;
    // Draw calls take the panel's sorting order (else 0).
    bool useSortingOrder = false;
    bool softBorderPadding = true;

    // Called when the clip offset or region moved (scroll views, wrap contents).
    std::function<void(UIPanel*)> onClipMove;
    // A draw call was made for this panel.
    UIEvent<UIDrawCall*, UIPanel*> onCreateDrawCall;

    const std::vector<UIWidget*>& widgets() const { return widgets_; }
    const std::vector<UIDrawCall*>& drawCalls() const { return drawCalls_; }
    UIPanel* parentPanel() const { return parentPanel_; }
    // Render queues this panel's draw calls take (with their extras).
    int GetDrawCallsConsumeRenderQueue() const;

    void AddWidget(UIWidget* w);
    void RemoveWidget(UIWidget* w);
    // Rebuild every draw call on the next update.
    void SetDirty() { rebuild_ = true; }
    // Rebuilds now (widgets and draw calls), outside the frame's update.
    void Refresh();
    // The draw call that holds widgets of this key at this depth; null when none.
    UIDrawCall* FindDrawCall(const UIWidget* w) const;

    // Panels by depth.
    static const std::vector<UIPanel*>& list();
    // Updates every panel and assigns render queues; once per frame (again when forced).
    static void RefreshAllPanels(bool force = false);
    // The nearest panel at or above `t`; with `createIfMissing` one is added to the top
    // object of the hierarchy when there is none.
    static UIPanel* Find(Transform* t, bool createIfMissing = false);

    bool widgetsAreStatic = false;

    static void DeclareFields(Fields<UIPanel>& f) {
        f.Field("alpha", &UIPanel::alpha_);
        f.Field("depth", &UIPanel::depth_);
        f.Field("clipping", &UIPanel::clipping_);
        f.Field("baseClipRegion", &UIPanel::baseClipRegion_);
        f.Field("clipOffset", &UIPanel::clipOffset_);
        f.Field("clipSoftness", &UIPanel::clipSoftness_);
        f.Field("renderQueue", &UIPanel::renderQueue);
        f.Field("startingRenderQueue", &UIPanel::startingRenderQueue);
        f.Field("sortingOrder", &UIPanel::sortingOrder_);
        f.Field("sortingLayerName", &UIPanel::sortingLayerName);
        f.Field("useSortingOrder", &UIPanel::useSortingOrder);
        f.Field("softBorderPadding", &UIPanel::softBorderPadding);
        f.Field("widgetsAreStatic", &UIPanel::widgetsAreStatic);
    }

protected:
    void OnEnable() override;
    void OnDisable() override;
    void OnDestroy() override;
    void OnStartRect() override;
    void OnLateFrame() override;
    void OnAnchor() override;

private:
    friend class UIWidget;
    void UpdateSelf();
    void UpdateWidgets();
    void FillAllDrawCalls();
    void FillDrawCall(UIDrawCall* dc);
    void UpdateDrawCalls(int startQueue);
    void ReleaseDrawCalls();
    void FindParent();
    void InvalidateWidgets();
    static void SortPanels();

    float alpha_ = 1.0f;
    int depth_ = 0;
    Clipping clipping_ = Clipping::None;
    Vector4 baseClipRegion_{0, 0, 300, 200};
    Vector2 clipOffset_;
    Vector2 clipSoftness_{4, 4};
    int sortingOrder_ = 0;

    std::vector<UIWidget*> widgets_;
    std::vector<UIDrawCall*> drawCalls_;
    UIPanel* parentPanel_ = nullptr;
    bool rebuild_ = true;
    bool sortWidgets_ = true;
    bool listed_ = false;
    std::vector<std::pair<int, int>> ranges_;  // per draw call: its widgets [first, last)
    uint64_t seenStamp_ = 0;                   // the newest transform stamp at the last update
    uint64_t ownStamp_ = ~0ull;                // this panel's chain stamp at the last update
    Matrix4x4 worldToLocal_;
    Matrix4x4 localToWorld_;
    float lastAlpha_ = -1.0f;
};

}  // namespace engine
