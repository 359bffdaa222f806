/*
 * Keeps a shared list of enabled panels and turns each panel's widgets into draw calls.
 * RefreshAllPanels drives the work: it sorts the list, lets each panel bring its geometry up to
 * date through UpdateSelf, then hands out render queues through UpdateDrawCalls. Several setters
 * only mark something, such as `rebuild_`, `panelsUnsorted` or an invalidated widget, and the next
 * pass acts on it. `widgets_`, `drawCalls_` and `ranges_` belong together: FillAllDrawCalls writes
 * one range of widget indices per draw call, and FillDrawCall reads it to refill a single batch.
 */
#include "engine/ui/UIPanel.h"

#include <algorithm>
#include <cmath>

#include "engine/app/Screen.h"
#include "engine/object/SceneObject.h"
#include "engine/runtime/ResetRegistry.h"
#include "engine/runtime/Time.h"
#include "engine/ui/CachedGeometries.h"
#include "engine/ui/UIRoot.h"
#include "engine/ui/UIWidget.h"

namespace engine {

namespace {

// Built on first use, so it exists whatever the order of static initialisation.
std::vector<UIPanel*>& Panels() {
    static std::vector<UIPanel*> list;
    return list;
}
bool panelsUnsorted = false;
// The frame of the last refresh; a new world counts frames from 0 again.
int lastRefreshFrame = -1;
// The constant exists for its initialiser, which registers the reset at startup. -1 matches no
// frame number, so the first pass after a reset is not skipped.
[[maybe_unused]] const bool kResetRegistered = ResetRegistry::Add([] { lastRefreshFrame = -1; });

// Not clamped: a `t` outside 0 to 1 runs past the ends.
float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

}  // namespace

UIPanel::~UIPanel() = default;

// Does not sort, so a panel listed or given a new depth since the last SortPanels may still be out
// of place.
const std::vector<UIPanel*>& UIPanel::list() {
    return Panels();
}

// The sort is stable, so panels of equal depth keep their relative order and do not swap from
// frame to frame.
void UIPanel::SortPanels() {
    if (!panelsUnsorted) {
        return;
    }
    panelsUnsorted = false;
    std::stable_sort(Panels().begin(), Panels().end(),
                     [](const UIPanel* a, const UIPanel* b) { return a->depth_ < b->depth_; });
}

// Clamping comes before the comparison, so setting 1.5 on an opaque panel invalidates nothing.
void UIPanel::SetAlpha(float value) {
    value = std::clamp(value, 0.0f, 1.0f);
    if (value != alpha_) {
        alpha_ = value;
        Invalidate(true);
    }
}

// Multiplies up the chain of parent rects: 0.5 here under a parent with a final alpha of 0.5 gives
// 0.25.
float UIPanel::CalculateFinalAlpha() const {
    const UIRect* p = parentRect();
    return alpha_ * (p ? p->CalculateFinalAlpha() : 1.0f);
}

void UIPanel::SetDepth(int d) {
    if (d != depth_) {
        depth_ = d;
        panelsUnsorted = true;
    }
}

void UIPanel::SetClipping(Clipping c) {
    if (c != clipping_) {
        clipping_ = c;
        InvalidateWidgets();
    }
}

// This panel counts too, so the answer is true once two panels from here upwards clip.
bool UIPanel::hasCumulativeClipping() const {
    int n = 0;
    for (const UIPanel* p = this; p; p = p->parentPanel_) {
        n += p->hasClipping() ? 1 : 0;
    }
    return n > 1;
}

void UIPanel::SetBaseClipRegion(const Vector4& r) {
    if (r == baseClipRegion_) {
        return;
    }
    baseClipRegion_ = r;
    InvalidateWidgets();
    if (onClipMove) {
        onClipMove(this);
    }
}

// Only widgets with `hideIfOffScreen` are marked; the others keep their geometry, and
// UpdateDrawCalls passes the moved region to the draw calls. The offset is stored before
// onClipMove runs, so a handler reads the new one.
void UIPanel::SetClipOffset(const Vector2& o) {
    if (o == clipOffset_) {
        return;
    }
    clipOffset_ = o;
    for (UIWidget* w : widgets_) {
        if (w->hideIfOffScreen) {
            w->MarkAsChanged();
        }
    }
    if (onClipMove) {
        onClipMove(this);
    }
}

// Nothing needs invalidating: UpdateDrawCalls reads the softness afresh on each pass.
void UIPanel::SetClipSoftness(const Vector2& s) {
    clipSoftness_ = s;
}

void UIPanel::SetSortingOrder(int v) {
    sortingOrder_ = v;
}

Vector2 UIPanel::GetViewSize() const {
    // Any mode but None takes the region's size, even one for which hasClipping() is false.
    if (clipping_ != Clipping::None) {
        return {baseClipRegion_.z, baseClipRegion_.w};
    }
    if (const UIRoot* r = root()) {
        return r->viewSize();
    }
    return {static_cast<float>(Screen::width()), static_cast<float>(Screen::height())};
}

Vector4 UIPanel::finalClipRegion() const {
    if (clipping_ != Clipping::None) {
        return {baseClipRegion_.x + clipOffset_.x, baseClipRegion_.y + clipOffset_.y,
                baseClipRegion_.z, baseClipRegion_.w};
    }
    // Without clipping the offset plays no part. The view is centred on the root's position
    // converted to this panel's space.
    const Vector2 size = GetViewSize();
    Vector3 centre;
    if (const UIRoot* r = root(); r && r->transform() != transform()) {
        centre = transform()->InverseTransformPoint(r->transform()->position());
    }
    return {centre.x, centre.y, size.x, size.y};
}

// Corners run bottom left, top left, top right, bottom right; the default region gives (-150,
// -100), (-150, 100), (150, 100), (150, -100).
std::array<Vector3, 4> UIPanel::localCorners() const {
    const Vector4 r = finalClipRegion();
    const float x0 = r.x - 0.5f * r.z;
    const float y0 = r.y - 0.5f * r.w;
    const float x1 = x0 + r.z;
    const float y1 = y0 + r.w;
    return {Vector3(x0, y0, 0), Vector3(x0, y1, 0), Vector3(x1, y1, 0), Vector3(x1, y0, 0)};
}

Vector2 UIPanel::ConstrainRect(Vector2 minRect, Vector2 maxRect, Vector2 minArea, Vector2 maxArea) {
    Vector2 pos;
    const float contentX = maxRect.x - minRect.x;
    const float contentY = maxRect.y - minRect.y;
    const float areaX = maxArea.x - minArea.x;
    const float areaY = maxArea.y - minArea.y;
    // An oversized rectangle widens the area by the excess on both sides, so it may slide as long
    // as it still covers the area. For a width of 300 and an area from 0 to 200 the limits become
    // -100 and 300: a rectangle from 50 to 350 gets -50, one from -150 to 150 gets +50.
    if (contentX > areaX) {
        const float diff = contentX - areaX;
        minArea.x -= diff;
        maxArea.x += diff;
    }
    if (contentY > areaY) {
        const float diff = contentY - areaY;
        minArea.y -= diff;
        maxArea.y += diff;
    }
    if (minRect.x < minArea.x) {
        pos.x += minArea.x - minRect.x;
    }
    if (maxRect.x > maxArea.x) {
        pos.x -= maxRect.x - maxArea.x;
    }
    if (minRect.y < minArea.y) {
        pos.y += minArea.y - minRect.y;
    }
    if (maxRect.y > maxArea.y) {
        pos.y -= maxRect.y - maxArea.y;
    }
    return pos;
}

Vector3 UIPanel::CalculateConstrainOffset(const Vector2& min, const Vector2& max) const {
    const Vector4 cr = finalClipRegion();
    Vector2 minArea(cr.x - 0.5f * cr.z, cr.y - 0.5f * cr.w);
    Vector2 maxArea(cr.x + 0.5f * cr.z, cr.y + 0.5f * cr.w);
    // With the default region and a softness of 4 the area across shrinks to -146 to 146, so a
    // small rectangle reaching x = 150 is moved by -4.
    if (softBorderPadding && clipping_ == Clipping::SoftClip) {
        minArea = minArea + clipSoftness_;
        maxArea = maxArea - clipSoftness_;
    }
    const Vector2 o = ConstrainRect(min, max, minArea, maxArea);
    return {o.x, o.y, 0.0f};
}

// Tests this panel's region only, not those of the panels above; points on the edge count as
// inside.
bool UIPanel::IsVisible(const Vector3& worldPos) const {
    if (!hasClipping()) {
        return true;
    }
    const Vector3 p = transform()->InverseTransformPoint(worldPos);
    const Vector4 r = finalClipRegion();
    return std::fabs(p.x - r.x) <= 0.5f * r.z && std::fabs(p.y - r.y) <= 0.5f * r.w;
}

// Compares the box around the widget's corners, in panel space, with the region. A rotated widget
// can therefore count as visible when only its box overlaps. A null widget counts as visible.
bool UIPanel::IsVisible(const UIWidget* w) const {
    if (!hasClipping() || !w) {
        return true;
    }
    const Matrix4x4 toLocal = transform()->worldToLocalMatrix();
    float x0 = 1e30f, y0 = 1e30f, x1 = -1e30f, y1 = -1e30f;
    for (const Vector3& c : w->worldCorners()) {
        const Vector3 p = toLocal.MultiplyPoint(c);
        x0 = std::min(x0, p.x);
        y0 = std::min(y0, p.y);
        x1 = std::max(x1, p.x);
        y1 = std::max(y1, p.y);
    }
    const Vector4 r = finalClipRegion();
    return x1 >= r.x - 0.5f * r.z && x0 <= r.x + 0.5f * r.z && y1 >= r.y - 0.5f * r.w &&
           y0 <= r.y + 0.5f * r.w;
}

// Must agree with the numbering in UpdateDrawCalls, or automatic panels would overlap: two draw
// calls, one with 2 extras, take 4 queues.
int UIPanel::GetDrawCallsConsumeRenderQueue() const {
    int n = 0;
    for (const UIDrawCall* dc : drawCalls_) {
        n += 1 + std::max(0, dc->extraRenderQueues);
    }
    return n;
}

void UIPanel::AddWidget(UIWidget* w) {
    if (!w || std::find(widgets_.begin(), widgets_.end(), w) != widgets_.end()) {
        return;
    }
    // Appended out of depth order, so the list must be sorted before batches are formed from it.
    widgets_.push_back(w);
    sortWidgets_ = true;
    rebuild_ = true;
}

void UIPanel::RemoveWidget(UIWidget* w) {
    auto it = std::find(widgets_.begin(), widgets_.end(), w);
    if (it == widgets_.end()) {
        return;
    }
    widgets_.erase(it);
    if (w->drawCall()) {
        rebuild_ = true;
    }
    w->SetDrawCall(nullptr);
}

// Both depth limits are inclusive and the first match wins. The widget need not belong to the draw
// call; only its key and depth are compared.
UIDrawCall* UIPanel::FindDrawCall(const UIWidget* w) const {
    if (!w) {
        return nullptr;
    }
    const UIBatchKey key = w->batchKey();
    for (UIDrawCall* dc : drawCalls_) {
        if (dc->key() == key && w->depth() >= dc->depthStart && w->depth() <= dc->depthEnd) {
            return dc;
        }
    }
    return nullptr;
}

UIPanel* UIPanel::Find(Transform* t, bool createIfMissing) {
    SceneObject* so = t ? t->sceneObject() : nullptr;
    SceneObject* top = so;
    for (SceneObject* o = so; o; o = o->parent()) {
        // A panel about to be destroyed is passed over, so the search goes on above it.
        if (UIPanel* p = o->GetComponent<UIPanel>(); p && !p->IsDestroyPending()) {
            return p;
        }
        top = o;
    }
    // `top` is now the root of the hierarchy, or null when `t` gave no object. A stored root gets
    // no panel.
    if (!createIfMissing || !top || top->isStored()) {
        return nullptr;
    }
    return top->AddComponent<UIPanel>();
}

void UIPanel::FindParent() {
    parentPanel_ = nullptr;
    SceneObject* so = sceneObject();
    // Starts at the parent object, so a panel is not found as its own parent.
    for (SceneObject* o = so ? so->parent() : nullptr; o; o = o->parent()) {
        if (UIPanel* p = o->GetComponent<UIPanel>()) {
            parentPanel_ = p;
            return;
        }
    }
}

void UIPanel::InvalidateWidgets() {
    for (UIWidget* w : widgets_) {
        w->Invalidate(false);
    }
}

void UIPanel::Refresh() {
    // The impossible stamp makes UpdateSelf read the transform again. Other panels are not
    // renumbered, so queues taken by additional draw calls are only allowed for in the next
    // RefreshAllPanels.
    ownStamp_ = ~0ull;
    rebuild_ = true;
    UpdateSelf();
    UpdateDrawCalls(startingRenderQueue);
}

void UIPanel::UpdateSelf() {
    const uint64_t own = transform()->ChainStamp();
    // The matrices must be current before UpdateWidgets, which builds geometry with
    // `worldToLocal_`. A changed stamp also triggers a new search for the parent panel.
    if (own != ownStamp_) {
        ownStamp_ = own;
        localToWorld_ = transform()->localToWorldMatrix();
        worldToLocal_ = localToWorld_.InverseAffine();
        // Widgets' geometry is in this panel's space, so it stays as it is.
        FindParent();
    }
    UpdateWidgets();
    if (!rebuild_) {
        // A refill can itself ask for a rebuild, for instance when a batch turns out empty. The
        // loop then stops and the full rebuild below runs in the same update.
        for (size_t i = 0; i < drawCalls_.size() && !rebuild_; ++i) {
            if (drawCalls_[i]->isDirty) {
                FillDrawCall(drawCalls_[i]);
            }
        }
    }
    if (rebuild_) {
        FillAllDrawCalls();
    }
}

void UIPanel::UpdateWidgets() {
    // The stamp is shared by all transforms: if it has not changed since the last update, nothing
    // moved, and the widgets are told so.
    const uint64_t last = Transform::lastChangeStamp();
    const bool mayHaveMoved = last != seenStamp_;
    seenStamp_ = last;
    for (UIWidget* w : widgets_) {
        if (!w->UpdateGeometry(worldToLocal_, mayHaveMoved)) {
            continue;
        }
        // A widget already in a batch only dirties that batch. The batches are laid out anew when
        // a widget without one has something to draw, or a custom renderer stops being visible.
        if (UIDrawCall* dc = w->drawCall()) {
            dc->isDirty = true;
            if (w->isCustomRenderer() && !w->isVisible()) {
                rebuild_ = true;
            }
        } else if (w->hasVertices() || (w->isCustomRenderer() && w->isVisible())) {
            rebuild_ = true;
        }
    }
}

void UIPanel::FillAllDrawCalls() {
    // Cleared first, so a request raised while filling lasts until the next update.
    rebuild_ = false;
    if (sortWidgets_) {
        sortWidgets_ = false;
        std::stable_sort(widgets_.begin(), widgets_.end(), &UIWidget::PanelCompare);
    }
    size_t used = 0;
    UIDrawCall* dc = nullptr;
    ranges_.clear();
    // A batch ends where the key changes, which keeps the depth order: keys A, A, B, A give three
    // draw calls with ranges [0, 2), [2, 3) and [3, 4).
    for (size_t i = 0; i < widgets_.size(); ++i) {
        UIWidget* w = widgets_[i];
        const bool custom = w->isCustomRenderer();
        if (custom ? !w->isVisible() : !w->hasVertices()) {
            w->SetDrawCall(nullptr);
            continue;
        }
        const UIBatchKey key = w->batchKey();
        // A custom renderer gets a draw call to itself, so neither it nor the widget after it
        // joins an open batch.
        if (!dc || custom || dc->isCustomRenderer() || !(dc->key() == key)) {
            // Old draw calls are matched by position, so an unchanged sequence of batches creates
            // none.
            UIDrawCall* reuse = used < drawCalls_.size() ? drawCalls_[used] : nullptr;
            if (reuse && reuse->key() == key && reuse->mainTexture() == key.texture) {
                dc = reuse;
            } else {
                if (reuse) {
                    UIDrawCall::Release(reuse);
                }
                dc = UIDrawCall::Create(this, key, w->material(), w->mainTexture(), w->shader());
                if (!dc) {
                    return;
                }
                if (used < drawCalls_.size()) {
                    drawCalls_[used] = dc;
                } else {
                    drawCalls_.push_back(dc);
                }
                onCreateDrawCall.Invoke(dc, this);
            }
            ++used;
            dc->depthStart = w->depth();
            dc->widgetCount = 0;
            ranges_.emplace_back(static_cast<int>(i), static_cast<int>(i));
        }
        dc->depthEnd = w->depth();
        ++dc->widgetCount;
        // The end is one past the newest member. Skipped widgets in between lie inside the range,
        // as in A, hidden, A with [0, 3).
        ranges_.back().second = static_cast<int>(i) + 1;
        w->SetDrawCall(dc);
    }
    // Old draw calls beyond the last batch must be released before the resize drops their
    // pointers.
    for (size_t i = used; i < drawCalls_.size(); ++i) {
        UIDrawCall::Release(drawCalls_[i]);
    }
    drawCalls_.resize(used);
    for (UIDrawCall* d : drawCalls_) {
        FillDrawCall(d);
    }
}

void UIPanel::FillDrawCall(UIDrawCall* dc) {
    const auto it = std::find(drawCalls_.begin(), drawCalls_.end(), dc);
    // A draw call unknown to this panel, or ranges that do not pair up with the draw calls, cannot
    // be refilled alone.
    if (it == drawCalls_.end() || ranges_.size() != drawCalls_.size()) {
        rebuild_ = true;
        return;
    }
    const auto [first, last] = ranges_[static_cast<size_t>(it - drawCalls_.begin())];
    size_t n = 0;
    for (int i = first; i < last; ++i) {
        // The range may span widgets that draw nothing, so membership is checked here and again
        // when writing. The total is needed first, to request the buffers.
        if (widgets_[static_cast<size_t>(i)]->drawCall() == dc) {
            n += widgets_[static_cast<size_t>(i)]->geometry().rtpVerts.size();
        }
    }
    dc->isDirty = false;
    if (n == 0) {
        dc->verts.clear();
        dc->uvs.clear();
        dc->cols.clear();
        dc->indices.clear();
        if (!dc->isCustomRenderer()) {
            rebuild_ = true;  // an empty batch goes away
        }
        return;
    }
    CachedGeometries::verts().Take(dc->verts, n);
    CachedGeometries::uvs().Take(dc->uvs, n);
    CachedGeometries::cols().Take(dc->cols, n);
    for (int i = first; i < last; ++i) {
        const UIWidget* w = widgets_[static_cast<size_t>(i)];
        if (w->drawCall() == dc) {
            w->geometry().WriteToBuffers(dc->verts, dc->uvs, dc->cols);
        }
    }
    dc->BuildIndices();
}

// Runs after UpdateSelf and changes no geometry: it sets queue, sorting, matrix and clip regions
// on each draw call.
void UIPanel::UpdateDrawCalls(int startQueue) {
    // Clip regions of this panel and the clipping panels above, in this panel's space.
    UIDrawCall::Clip clips[UIDrawCall::kMaxClips];
    int count = 0;
    // The panel's own region comes first, then those of its ancestors, nearest first; panels
    // beyond kMaxClips are left out.
    for (const UIPanel* p = this; p && count < UIDrawCall::kMaxClips; p = p->parentPanel_) {
        if (!p->hasClipping()) {
            continue;
        }
        const Vector4 r = p->finalClipRegion();
        Vector3 c(r.x, r.y, 0);
        Vector3 half(0.5f * r.z, 0.5f * r.w, 0);
        if (p != this) {
            // Goes from the ancestor's space through world space into this panel's. The matrix is
            // the one cached by the ancestor's last UpdateSelf.
            const Matrix4x4 m = worldToLocal_ * p->localToWorld_;
            c = m.MultiplyPoint(c);
            const Vector3 hv = m.MultiplyVector(half);
            half = {std::fabs(hv.x), std::fabs(hv.y), 0};
        }
        clips[count++] = {Vector4(c.x, c.y, half.x, half.y), p->clipSoftness_, p->clipping_};
    }
    int queue = startQueue;
    const size_t index =
        static_cast<size_t>(std::find(Panels().begin(), Panels().end(), this) - Panels().begin());
    for (UIDrawCall* dc : drawCalls_) {
        if (renderQueue == RenderQueue::Explicit) {
            dc->renderQueue = startQueue;
        } else {
            // The number is raised before use: from 3000 the first draw call gets 3001, and if it
            // has 2 extras the next gets 3004.
            dc->renderQueue = ++queue;
            queue += std::max(0, dc->extraRenderQueues);
        }
        if (useSortingOrder) {
            // An order set by hand wins. Otherwise an automatic panel uses its place in the sorted
            // list, so deeper values sort later.
            dc->sortingOrder = sortingOrder_ != 0                      ? sortingOrder_
                               : renderQueue == RenderQueue::Automatic ? static_cast<int>(index)
                                                                       : 0;
            if (dc->sortingLayerName != sortingLayerName) {
                dc->sortingLayerName = sortingLayerName;
            }
        } else {
            dc->sortingOrder = 0;
            if (!dc->sortingLayerName.empty()) {
                dc->sortingLayerName.clear();
            }
        }
        dc->localToWorld = localToWorld_;
        dc->SetClips(count, clips);
        dc->UpdateMaterial();
    }
}

// Each panel's OnLateFrame calls this; the first call in a frame does the work for all and the
// rest return at once.
void UIPanel::RefreshAllPanels(bool force) {
    const int frame = Time::frameCount();
    if (!force && frame == lastRefreshFrame) {
        return;
    }
    lastRefreshFrame = frame;
    SortPanels();
    auto& panels = Panels();
    // All panels finish this pass before the next, because UpdateDrawCalls reads the matrices of
    // parent panels, which may come later in the list. Indexing stays valid if an onCreateDrawCall
    // handler enables another panel and the list grows.
    for (size_t i = 0; i < panels.size(); ++i) {
        panels[i]->UpdateSelf();
    }
    int queue = 3000;
    // `queue` is where the next automatic panel starts. Panels with a fixed start can only push it
    // up, and only when they draw: one at 3100 using 4 queues raises it to at least 3104.
    for (UIPanel* p : panels) {
        const int consume = p->GetDrawCallsConsumeRenderQueue();
        switch (p->renderQueue) {
            case RenderQueue::Automatic:
                p->startingRenderQueue = queue;
                p->UpdateDrawCalls(queue);
                queue += consume;
                break;
            case RenderQueue::StartAt:
                p->UpdateDrawCalls(p->startingRenderQueue);
                if (!p->drawCalls_.empty()) {
                    queue = std::max(queue, p->startingRenderQueue + consume);
                }
                break;
            case RenderQueue::Explicit:
                p->UpdateDrawCalls(p->startingRenderQueue);
                // All draw calls share one queue here, so a single number is reserved however many
                // there are.
                if (!p->drawCalls_.empty()) {
                    queue = std::max(queue, p->startingRenderQueue + 1);
                }
                break;
        }
    }
}

void UIPanel::ReleaseDrawCalls() {
    for (UIDrawCall* dc : drawCalls_) {
        UIDrawCall::Release(dc);
    }
    drawCalls_.clear();
    ranges_.clear();
    // Widgets must not keep pointers to draw calls that were just released.
    for (UIWidget* w : widgets_) {
        w->SetDrawCall(nullptr);
    }
    rebuild_ = true;
}

void UIPanel::OnEnable() {
    UIRect::OnEnable();
    // `listed_` keeps a panel from entering the list twice, which would update it twice per pass.
    if (!listed_) {
        Panels().push_back(this);
        listed_ = true;
        panelsUnsorted = true;
    }
    FindParent();
    ownStamp_ = ~0ull;
    rebuild_ = true;
    InvalidateWidgets();
}

void UIPanel::OnDisable() {
    auto& panels = Panels();
    // Removing an entry keeps the others in order, so no new sort is needed.
    panels.erase(std::remove(panels.begin(), panels.end(), this), panels.end());
    listed_ = false;
    ReleaseDrawCalls();
}

void UIPanel::OnDestroy() {
    ReleaseDrawCalls();
    // `widgets_` is emptied before the widgets are detached, so the loop walks a copy.
    const std::vector<UIWidget*> members = widgets_;
    widgets_.clear();
    for (UIWidget* w : members) {
        w->panel_ = nullptr;
        w->SetDrawCall(nullptr);
    }
}

void UIPanel::OnStartRect() {
    FindParent();
}

void UIPanel::OnLateFrame() {
    RefreshAllPanels(false);
}

void UIPanel::OnAnchor() {
    if (clipping_ == Clipping::None) {
        return;
    }
    const Transform* self = transform();
    const Vector4 r = baseClipRegion_;
    // The current edges include the clip offset; a side without an anchor target keeps its edge.
    float lt = r.x + clipOffset_.x - 0.5f * r.z;
    float rt = lt + r.z;
    float bt = r.y + clipOffset_.y - 0.5f * r.w;
    float tt = bt + r.w;
    const auto side = [&](const UIAnchorPoint& a, bool horizontal, float current) {
        Transform* target = a.target.Get();
        if (!target) {
            return current;
        }
        const std::array<Vector3, 4> s = SidesOf(target, self);
        const float from = horizontal ? s[0].x : s[3].y;
        const float to = horizontal ? s[2].x : s[1].y;
        // `relative` picks a point between the target's sides and `absolute` shifts it: with sides
        // at -100 and 100, relative 1 and absolute -10 give 90.
        return Lerp(from, to, a.relative) + static_cast<float>(a.absolute);
    };
    lt = side(leftAnchor, true, lt);
    rt = side(rightAnchor, true, rt);
    bt = side(bottomAnchor, false, bt);
    tt = side(topAnchor, false, tt);
    // Whole-unit sizes, as anchored widgets have, so edges land on pixels.
    const auto whole = [](float v) { return std::isfinite(v) ? std::round(v) : 0.0f; };
    // The offset is taken out again because finalClipRegion adds it, so the visible region stays
    // on its anchors while the content scrolls.
    SetBaseClipRegion({0.5f * (lt + rt) - clipOffset_.x, 0.5f * (bt + tt) - clipOffset_.y,
                       whole(rt - lt), whole(tt - bt)});
}

}  // namespace engine
