/*
 * Keeps a drawn rectangle's size, pivot, colour and draw state, and turns them into vertices in
 * panel space. A change sets changed_, so the next UpdateGeometry fills the geometry again, or
 * calls Rejoin, so the panel sorts its widgets and rebuilds, or does both. CreatePanel and
 * RemoveFromPanel tie the widget to one panel at a time, and OnUpdate switches panels when the
 * parent chain changes. OnAnchor derives position and size from the anchor targets.
 */
#include "engine/ui/UIWidget.h"

#include <algorithm>
#include <cmath>

#include "engine/object/SceneObject.h"
#include "engine/ui/UIHooks.h"
#include "engine/ui/UIPanel.h"

namespace engine {

namespace {
float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
// Halves round up: 2.5 gives 3 and -2.5 gives -2. The clamp comes before the cast because
// converting a float outside the int range is undefined.
int RoundToInt(float v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    v = std::clamp(v, -1.0e9f, 1.0e9f);
    return static_cast<int>(std::floor(v + 0.5f));
}
}  // namespace

UIWidget::~UIWidget() = default;

void UIWidget::SetColor(const Color& c) {
    if (c == color_) {
        return;
    }
    // Children multiply this alpha into their own, so an alpha change must reach them too; red,
    // green and blue concern this widget alone.
    const bool alphaChanged = c.a != color_.a;
    color_ = c;
    if (alphaChanged) {
        Invalidate(true);
    } else {
        MarkAsChanged();
    }
}

void UIWidget::SetColorNoAlpha(const Color& c) {
    SetColor({c.r, c.g, c.b, color_.a});
}

void UIWidget::SetAlpha(float value) {
    Color c = color_;
    c.a = value;
    SetColor(c);
}

float UIWidget::CalculateFinalAlpha() const {
    const UIRect* p = parentRect();
    // Alpha multiplies up the parent chain: 0.5 under a parent whose final alpha is 0.5 gives
    // 0.25.
    return color_.a * (p ? p->CalculateFinalAlpha() : 1.0f);
}

Vector2 UIWidget::PivotOffset(UIPivot p) {
    switch (p) {
        case UIPivot::TopLeft:
            return {0.0f, 1.0f};
        case UIPivot::Top:
            return {0.5f, 1.0f};
        case UIPivot::TopRight:
            return {1.0f, 1.0f};
        case UIPivot::Left:
            return {0.0f, 0.5f};
        case UIPivot::Right:
            return {1.0f, 0.5f};
        case UIPivot::BottomLeft:
            return {0.0f, 0.0f};
        case UIPivot::Bottom:
            return {0.5f, 0.0f};
        case UIPivot::BottomRight:
            return {1.0f, 0.0f};
        default:
            return {0.5f, 0.5f};
    }
}

void UIWidget::SetPivot(UIPivot p) {
    if (p == pivot_) {
        return;
    }
    // The bottom-left corner is measured under both pivots and the transform takes up the
    // difference. For an unscaled, unrotated width of 100, going from Center to Left moves that
    // corner from -50 to 0 locally, so the transform moves 50 to the left.
    const Vector3 before = worldCorners()[0];
    pivot_ = p;
    const Vector3 after = worldCorners()[0];
    Transform* t = transform();
    t->SetPosition(t->position() + (before - after));
    MarkAsChanged();
}

void UIWidget::SetRawPivot(UIPivot p) {
    if (p != pivot_) {
        pivot_ = p;
        MarkAsChanged();
    }
}

void UIWidget::SetWidth(int w) {
    // A width of 200 at ratio 2 gives a height of 100. A ratio of zero or less counts as 1 to keep
    // the division valid.
    SetDimensions(w, keepAspectRatio == UIAspectRatio::BasedOnWidth
                         ? RoundToInt(static_cast<float>(w) / (aspectRatio > 0 ? aspectRatio : 1))
                         : height_);
}

void UIWidget::SetHeight(int h) {
    SetDimensions(keepAspectRatio == UIAspectRatio::BasedOnHeight
                      ? RoundToInt(static_cast<float>(h) * aspectRatio)
                      : width_,
                  h);
}

void UIWidget::SetDimensions(int w, int h) {
    // The minimums apply after the aspect ratio, so a very small widget can depart from its ratio.
    w = std::max(w, minWidth());
    h = std::max(h, minHeight());
    if (w == width_ && h == height_) {
        return;
    }
    // Anchored sides move by the pivot's share, so the anchors keep the new size.
    const Vector2 po = pivotOffset();
    const int dw = w - width_;
    const int dh = h - height_;
    if (leftAnchor.target && rightAnchor.target) {
        // Growing from 100 to 101 with a centred pivot gives dl = 1: the left offset drops by 1
        // and the right stays. Taking the rest as dw - dl makes both shifts add up to exactly dw
        // despite rounding.
        const int dl = RoundToInt(static_cast<float>(dw) * po.x);
        leftAnchor.absolute -= dl;
        rightAnchor.absolute += dw - dl;
    }
    if (bottomAnchor.target && topAnchor.target) {
        const int db = RoundToInt(static_cast<float>(dh) * po.y);
        bottomAnchor.absolute -= db;
        topAnchor.absolute += dh - db;
    }
    width_ = w;
    height_ = h;
    MarkAsChanged();
    if (onChange) {
        onChange(this);
    }
}

void UIWidget::SetDepth(int d) {
    if (d == depth_) {
        return;
    }
    depth_ = d;
    Rejoin();
}

// Only sets flags, so several changes before the panel acts on them share one rebuild.
void UIWidget::Rejoin() {
    if (panel_) {
        panel_->sortWidgets_ = true;
        panel_->rebuild_ = true;
    }
}

void UIWidget::SetMaterial(Material* m) {
    if (m != material_.Get()) {
        material_ = Handle<Material>(m);
        MarkAsChanged();
        Rejoin();
    }
    // Runs even when the same material is set again, unlike the change flags above.
    UIHooks::NotifyContentSet(this, UIContentKind::Material);
}

Texture* UIWidget::mainTexture() const {
    const Material* m = material();
    return m ? m->mainTexture() : nullptr;
}

// The base widget takes its texture from the material, so it has nothing to store here.
void UIWidget::SetMainTexture(Texture* t) {
    (void)t;
}

Shader* UIWidget::shader() const {
    const Material* m = material();
    return m ? m->shader() : nullptr;
}

void UIWidget::SetShader(Shader* s) {
    (void)s;
}

void UIWidget::SetBatchTags(const UIBatchTags& tags) {
    if (tags == tags_) {
        return;
    }
    tags_ = tags;
    Rejoin();
}

void UIWidget::SetCustomRenderer(bool value) {
    if (value == customRenderer_) {
        return;
    }
    customRenderer_ = value;
    // Switching back to normal drawing turns filling on again, even if it had been turned off by
    // hand before.
    fillGeometry = !value;
    MarkAsChanged();
    Rejoin();
}

UIBatchKey UIWidget::batchKey() const {
    // Goes through the virtual getters, so a texture or shader supplied by a subclass counts in
    // the key.
    return UIBatchKey{material(), mainTexture(), shader(), customRenderer_, tags_};
}

Vector4 UIWidget::drawingDimensions() const {
    const Vector2 po = pivotOffset();
    // A centred 100 x 40 widget gives (-50, -20, 50, 20).
    const float x0 = -po.x * static_cast<float>(width_);
    const float y0 = -po.y * static_cast<float>(height_);
    return {x0, y0, x0 + static_cast<float>(width_), y0 + static_cast<float>(height_)};
}

std::array<Vector3, 4> UIWidget::localCorners() const {
    const Vector2 po = pivotOffset();
    const float x0 = -po.x * static_cast<float>(width_);
    const float y0 = -po.y * static_cast<float>(height_);
    const float x1 = x0 + static_cast<float>(width_);
    const float y1 = y0 + static_cast<float>(height_);
    // The order is bottom-left, top-left, top-right, bottom-right; SetPivot relies on the first
    // being bottom-left.
    return {Vector3(x0, y0, 0), Vector3(x0, y1, 0), Vector3(x1, y1, 0), Vector3(x1, y0, 0)};
}

void UIWidget::MarkAsChanged() {
    changed_ = true;
}

void UIWidget::Invalidate(bool includeChildren) {
    changed_ = true;
    UIRect::Invalidate(includeChildren);
}

void UIWidget::MakePixelPerfect() {
    Transform* t = transform();
    Vector3 p = t->localPosition();
    const Vector2 po = pivotOffset();
    // Edges land on whole units: a centred odd size needs a half-unit position.
    const auto snap = [](float v, int size, float pivot) {
        // A centred width of 101 near x = 10.2 goes to 10.5, which puts its edges at -40 and 61.
        const float r = std::round(v);
        return (size % 2 != 0 && pivot == 0.5f) ? r + 0.5f : r;
    };
    p.x = snap(p.x, width_, po.x);
    p.y = snap(p.y, height_, po.y);
    p.z = std::round(p.z);
    t->SetLocalPosition(p);
    MarkAsChanged();
}

UIPanel* UIWidget::CreatePanel() {
    // Set before the checks, so a request made while the widget is inactive still lets OnEnable
    // join a panel later.
    joinAllowed_ = true;
    if (panel_) {
        return panel_;
    }
    if (!isActiveAndEnabled() || IsDestroyPending()) {
        return nullptr;
    }
    panel_ = UIPanel::Find(transform(), true);
    if (panel_) {
        // The stamp is reset to mean that no position under this panel has been recorded. Vertices
        // are stored in panel space, so joining another panel requires a new fill.
        chainStamp_ = ~0ull;
        changed_ = true;
        panel_->AddWidget(this);
    }
    return panel_;
}

void UIWidget::RemoveFromPanel() {
    if (panel_) {
        UIPanel* p = panel_;
        // Cleared before the call, so a nested RemoveFromPanel finds nothing left to remove.
        // joinAllowed_ stays set, which lets a disabled widget join again when enabled.
        panel_ = nullptr;
        p->RemoveWidget(this);
    }
    drawCall_ = nullptr;
}

Matrix4x4 UIWidget::ToPanel(const Matrix4x4& worldToPanel) const {
    return panel_ ? transform()->MatrixRelativeTo(panel_->transform())
                  : worldToPanel * transform()->localToWorldMatrix();
}

bool UIWidget::UpdateGeometry(const Matrix4x4& worldToPanel, bool transformsMayHaveMoved) {
    bool moved = false;
    if (transformsMayHaveMoved && panel_) {
        // The stamp is stored even when the geometry is filled below, so the same move is not
        // applied again on the next call.
        const uint64_t s = transform()->ChainStamp(panel_->transform());
        if (s != chainStamp_) {
            chainStamp_ = s;
            moved = true;
        }
    }
    if (changed_) {
        // Cleared before OnFill, so a change marked during the fill is kept for the next update.
        changed_ = false;
        const bool had = geometry_.hasVertices();
        const bool wasVisible = visible_;
        const float fa = CalculateFinalAlpha();
        visible_ = fa > 0.001f && (!hideIfOffScreen || !panel_ || panel_->IsVisible(this));
        geometry_.Clear();
        if (visible_ && fillGeometry && !customRenderer_) {
            geometry_.Begin(EstimateVertexCount());
            OnFill(geometry_);
            // Parents' alpha multiplies in.
            if (fa < color_.a - 1e-6f || fa > color_.a + 1e-6f) {
                // Takes the widget's own alpha back out of the final one, leaving the parents'
                // share for colours that already carry it. With an own alpha of 0.8 and parents at
                // 0.5, fa is 0.4 and k is 0.5, so a vertex alpha of 204 becomes 102.
                const float k = color_.a > 0 ? fa / color_.a : 0.0f;
                for (Color32& c : geometry_.cols) {
                    c.a = Color32::Byte(static_cast<float>(c.a) / 255.0f * k);
                }
            }
            if (isflipVert && UIHooks::IsRightToLeft()) {
                // The span is the sum of the left and right edges, so span - x swaps them. With a
                // left pivot and a width of 100, x = 30 becomes 70; with a centred pivot the span
                // is 0.
                const float span = (1.0f - 2.0f * pivotOffset().x) * static_cast<float>(width_);
                for (Vector3& v : geometry_.verts) {
                    v.x = span - v.x;
                }
            }
            if (geometry_.hasVertices()) {
                geometry_.ApplyTransform(ToPanel(worldToPanel));
            }
        }
        // Geometry that has just vanished also counts as a change, or the panel would keep drawing
        // it. A custom renderer has no vertices, so its visibility is compared instead.
        return had || geometry_.hasVertices() || (customRenderer_ && visible_ != wasVisible);
    }
    // A move alone transforms the existing fill again without calling OnFill.
    if (moved && geometry_.hasVertices()) {
        geometry_.ApplyTransform(ToPanel(worldToPanel));
        return true;
    }
    return false;
}

bool UIWidget::PanelCompare(const UIWidget* a, const UIWidget* b) {
    if (a->depth_ != b->depth_) {
        return a->depth_ < b->depth_;
    }
    // Instance IDs give a fixed order between different objects, with null counting as 0. Equal
    // materials and textures end up side by side, which lets them batch.
    const auto id = [](const Object* o) { return o ? o->GetInstanceID() : 0; };
    const Material* ma = a->material();
    const Material* mb = b->material();
    if (ma != mb) {
        return id(ma) < id(mb);
    }
    const Texture* ta = a->mainTexture();
    const Texture* tb = b->mainTexture();
    if (ta != tb) {
        return id(ta) < id(tb);
    }
    return id(a->shader()) < id(b->shader());
}

void UIWidget::OnEnable() {
    UIRect::OnEnable();
    changed_ = true;
    // Before the first start this does nothing unless CreatePanel was called early; OnStartRect
    // makes the usual first join.
    if (joinAllowed_) {
        CreatePanel();
    }
}

void UIWidget::OnDisable() {
    RemoveFromPanel();
}

void UIWidget::OnDestroy() {
    // The hook runs first, while the widget still has its panel and geometry.
    UIHooks::NotifyWidgetDestroyed(this);
    RemoveFromPanel();
    geometry_.Release();
}

void UIWidget::OnStartRect() {
    CreatePanel();
}

void UIWidget::OnUpdate() {
    if (!panel_) {
        CreatePanel();
        return;
    }
    // A moved parent chain may put the widget under another panel.
    const uint64_t last = Transform::lastChangeStamp();
    // The checks go from cheap to costly: whether any transform changed at all, then whether this
    // parent chain did, and only then the panel search.
    if (last != parentCheckStamp_) {
        parentCheckStamp_ = last;
        const uint64_t chain = transform()->ChainStamp();
        if (chain != parentChainStamp_) {
            parentChainStamp_ = chain;
            // The search does not create a panel just to compare; CreatePanel does so if none is
            // left.
            if (UIPanel::Find(transform(), false) != panel_) {
                RemoveFromPanel();
                CreatePanel();
            }
        }
    }
}

void UIWidget::OnAnchor() {
    Transform* t = transform();
    const Transform* parent = t->parent();
    const Vector3 pos = t->localPosition();
    const Vector2 pvt = pivotOffset();
    // Edges are worked out in the parent's space, starting from the current rectangle, so a side
    // without an anchor target keeps its place.
    float lt = pos.x - pvt.x * static_cast<float>(width_);
    float bt = pos.y - pvt.y * static_cast<float>(height_);
    float rt = lt + static_cast<float>(width_);
    float tt = bt + static_cast<float>(height_);
    const auto side = [&](const UIAnchorPoint& a, int index, float current) {
        Transform* target = a.target.Get();
        if (!target) {
            return current;
        }
        const std::array<Vector3, 4> s = SidesOf(target, parent);
        const bool horizontal = index == 0 || index == 2;
        const float from = horizontal ? s[0].x : s[3].y;
        const float to = horizontal ? s[2].x : s[1].y;
        // A relative value of 1 with an absolute one of -10 puts the right edge 10 units inside
        // the target's right side.
        return Lerp(from, to, a.relative) + static_cast<float>(a.absolute);
    };
    lt = side(leftAnchor, 0, lt);
    rt = side(rightAnchor, 2, rt);
    bt = side(bottomAnchor, 3, bt);
    tt = side(topAnchor, 1, tt);
    // One side anchored keeps the size: the other side follows.
    if (leftAnchor.target && !rightAnchor.target) {
        rt = lt + static_cast<float>(width_);
    } else if (!leftAnchor.target && rightAnchor.target) {
        lt = rt - static_cast<float>(width_);
    }
    if (bottomAnchor.target && !topAnchor.target) {
        tt = bt + static_cast<float>(height_);
    } else if (!bottomAnchor.target && topAnchor.target) {
        bt = tt - static_cast<float>(height_);
    }
    // Turns the edges back into a pivot position, the reverse of the step at the top; z is left as
    // it was.
    const Vector3 np(Lerp(lt, rt, pvt.x), Lerp(bt, tt, pvt.y), pos.z);
    int w = std::max(RoundToInt(rt - lt), minWidth());
    int h = std::max(RoundToInt(tt - bt), minHeight());
    if (keepAspectRatio == UIAspectRatio::BasedOnWidth && aspectRatio > 0) {
        h = RoundToInt(static_cast<float>(w) / aspectRatio);
    } else if (keepAspectRatio == UIAspectRatio::BasedOnHeight) {
        // The ratio has the last word, so it overrides a size given by two anchored sides.
        w = RoundToInt(static_cast<float>(h) * aspectRatio);
    }
    // The tolerance keeps float noise from moving the transform on every pass, which would count
    // as a change to it.
    const bool movedNow = std::fabs(np.x - pos.x) > 1e-4f || std::fabs(np.y - pos.y) > 1e-4f;
    if (movedNow) {
        t->SetLocalPosition(np);
    }
    if (w != width_ || h != height_) {
        // Written directly because SetDimensions would shift the anchor offsets that this size was
        // just derived from.
        width_ = w;
        height_ = h;
        MarkAsChanged();
    }
    // changed_ may still be pending from a colour or pivot change, so a listener can be called
    // without a new size or position.
    if ((movedNow || changed_) && onChange) {
        onChange(this);
    }
}

}  // namespace engine
