/*
 * Keeps a scrolling view covered by a fixed set of child rows, shifting rows by whole list lengths
 * instead of creating new ones. OnStart finds the panel and scroll view, lays the rows out from
 * the origin and hooks the panel's clip-move callback; later moves arrive through OnMove and run
 * WrapContent. The axis flag and the cached handles come from CacheScrollView, so that has to run
 * before any layout or wrapping. A row's local position is the sole record of which real index it
 * shows: UpdateItem derives the index from it each time.
 */
#include "engine/ui/UIWrapContent.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <exception>

#include "engine/app/Logger.h"
#include "engine/ui/UICamera.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIScrollView.h"

namespace engine {

namespace {
// Rounds to nearest, so a position slightly off its slot still gives the right index: 199.98 / 100
// becomes 2, not 1. The clamp keeps the result inside int, and NaN or infinity gives 0.
int RoundIndex(float v) {
    if (!std::isfinite(v)) {
        return 0;
    }
    return static_cast<int>(std::lround(std::clamp(v, -1.0e9f, 1.0e9f)));
}
}  // namespace

bool UIWrapContent::CacheScrollView() {
    mTrans = Handle<Transform>(transform());
    UIPanel* panel = UIPanel::Find(transform(), false);
    mPanel = Handle<UIPanel>(panel);
    UIScrollView* sv = nullptr;
    // The search starts at the panel's own object and climbs its parents, stopping at the nearest
    // scroll view.
    for (SceneObject* so = panel ? panel->sceneObject() : nullptr; so && !sv; so = so->parent()) {
        sv = so->GetComponent<UIScrollView>();
    }
    mScroll = Handle<UIScrollView>(sv);
    if (!sv) {
        return false;
    }
    if (sv->movement == UIScrollMovement::Horizontal) {
        mHorizontal = true;
    } else if (sv->movement == UIScrollMovement::Vertical) {
        mHorizontal = false;
    } else {
        // mScroll is already set here although the result is false, and mHorizontal keeps its
        // earlier value.
        return false;
    }
    return true;
}

void UIWrapContent::CollectChildren() {
    mChildren.clear();
    for (SceneObject* child : sceneObject()->children()) {
        // Objects waiting to be destroyed are still listed as children; counting one would give it
        // a slot in the layout.
        if (child->IsDestroyPending() || (hideInactive && !child->activeInHierarchy())) {
            continue;
        }
        mChildren.emplace_back(child->transform());
    }
}

void UIWrapContent::SortBasedOnScrollMovement() {
    if (!CacheScrollView()) {
        return;
    }
    CollectChildren();
    if (mHorizontal) {
        std::stable_sort(mChildren.begin(), mChildren.end(), [](const auto& a, const auto& b) {
            return a->localPosition().x < b->localPosition().x;
        });
    } else {
        // The list runs downwards, so the row with the greatest y becomes index 0. Rows at equal
        // positions keep their child order.
        std::stable_sort(mChildren.begin(), mChildren.end(), [](const auto& a, const auto& b) {
            return a->localPosition().y > b->localPosition().y;
        });
    }
    ResetChildPositions();
}

void UIWrapContent::SortAlphabetically() {
    if (!CacheScrollView()) {
        return;
    }
    CollectChildren();
    std::stable_sort(mChildren.begin(), mChildren.end(), [](const auto& a, const auto& b) {
        return a->sceneObject()->name() < b->sceneObject()->name();
    });
    ResetChildPositions();
}

void UIWrapContent::ResetChildPositions() {
    for (size_t i = 0; i < mChildren.size(); ++i) {
        Transform* t = mChildren[i].Get();
        // A row that is gone still uses up its index, so the rows after it keep their slots.
        if (!t) {
            continue;
        }
        // With itemSize 100, row 2 lands at x = 200 or y = -200. The other axis and z are reset to
        // 0.
        const float at = static_cast<float>(i) * static_cast<float>(itemSize);
        t->SetLocalPosition(mHorizontal ? Vector3(at, 0, 0) : Vector3(0, -at, 0));
        UpdateItem(t, static_cast<int>(i));
    }
}

void UIWrapContent::UpdateItem(Transform* item, int index) {
    if (!onInitializeItem || !item || itemSize == 0) {
        return;
    }
    const Vector3 p = item->localPosition();
    const int realIndex = RoundIndex((mHorizontal ? p.x : p.y) / static_cast<float>(itemSize));
    // Runs a copy, so a callback that replaces or clears onInitializeItem does not destroy the
    // function while it is executing.
    OnInitializeItem fn = onInitializeItem;
    fn(item->sceneObject(), index, realIndex);
}

void UIWrapContent::UpdateCurrentItems() {
    for (size_t i = 0; i < mChildren.size(); ++i) {
        UpdateItem(mChildren[i].Get(), static_cast<int>(i));
    }
}

void UIWrapContent::WrapContent() {
    UIPanel* panel = mPanel.Get();
    Transform* self = mTrans.Get();
    if (!panel || !self || itemSize <= 0 || mChildren.empty()) {
        return;
    }
    const float size = static_cast<float>(itemSize);
    // Six rows of 100 give extents 300 and span 600: a row may sit up to 300 from the view's
    // centre, and a wrap moves it by a multiple of 600.
    const float extents = size * static_cast<float>(mChildren.size()) * 0.5f;
    const float span = extents * 2.0f;
    std::array<Vector3, 4> corners = panel->worldCorners();
    for (Vector3& c : corners) {
        // Brings the panel's corners into this object's space, where the rows' local positions can
        // be compared with them directly.
        c = self->InverseTransformPoint(c);
    }
    const Vector3 centre = (corners[0] + corners[2]) * 0.5f;
    const bool limited = minIndex != maxIndex;
    bool allWithinRange = true;
    // The view, one item wider on each side.
    const float lo = (mHorizontal ? corners[0].x : corners[0].y) - size;
    const float hi = (mHorizontal ? corners[2].x : corners[2].y) + size;
    const float c = mHorizontal ? centre.x : centre.y;
    for (size_t i = 0; i < mChildren.size(); ++i) {
        Transform* t = mChildren[i].Get();
        if (!t) {
            continue;
        }
        Vector3 pos = t->localPosition();
        // A reference into pos, so changing it moves the row along the scroll axis and leaves the
        // other coordinates alone.
        float& along = mHorizontal ? pos.x : pos.y;
        const float distance = along - c;
        if (distance < -extents || distance > extents) {
            // A jump may cover several list lengths at once.
            const float over = distance < -extents ? -extents - distance : distance - extents;
            // With extents 300, span 600 and the centre at 0, a row at 950 is 650 over; that
            // rounds up to 2 steps and puts it at 950 - 1200 = -250, back within reach.
            const float steps = std::ceil(over / span);
            along += distance < -extents ? span * steps : -span * steps;
            const int realIndex = RoundIndex(along / size);
            if (!limited || (minIndex <= realIndex && realIndex <= maxIndex)) {
                t->SetLocalPosition(pos);
                UpdateItem(t, static_cast<int>(i));
            } else {
                allWithinRange = false;
                // The move was refused, so pos goes back to where the row really is; the culling
                // below would otherwise judge a place it never took.
                pos = t->localPosition();
            }
        } else if (mFirstTime) {
            UpdateItem(t, static_cast<int>(i));
        }
        if (cullContent) {
            SceneObject* so = t->sceneObject();
            const float at = mHorizontal ? pos.x : pos.y;
            // A row under a finger stays, so its drag goes on.
            if (!UICamera::IsPressed(so)) {
                const bool inside = at > lo && at < hi;
                if (so->activeSelf() != inside) {
                    so->SetActive(inside);
                }
            }
        }
    }
    if (UIScrollView* sv = mScroll.Get()) {
        // One refused row is enough to turn the restriction on, and a pass without refusals turns
        // it off again. The bounds are invalidated because rows may have moved or changed their
        // active state.
        sv->restrictWithinPanel = !allWithinRange;
        sv->InvalidateBounds();
    }
}

void UIWrapContent::OnMove(UIPanel* panel) {
    (void)panel;
    if (!mScroll || !mTrans) {
        SceneObject* so = sceneObject();
        Logger::LogError("UIWrapContent: " + (so ? so->GetPath() : std::string("?")) +
                         ": the scroll view is missing");
        return;
    }
    // The row callback runs inside WrapContent, so its exceptions arrive here and are logged
    // instead of passing into the panel's move. Rows after the throwing one are not handled in
    // that pass.
    try {
        WrapContent();
    } catch (const std::exception& e) {
        Logger::LogError("WrapContent: " + sceneObject()->GetPath() + "\n" + e.what());
    }
}

void UIWrapContent::OnStart() {
    if (startDo) {
        SortBasedOnScrollMovement();
        WrapContent();
    } else {
        CacheScrollView();
    }
    if (UIScrollView* sv = mScroll.Get()) {
        if (UIPanel* p = sv->panel()) {
            // Replaces the panel found by CacheScrollView with the scroll view's own, so
            // measuring, hooking and unhooking all use the same one. The lambda holds a handle
            // instead of a bare pointer and does nothing once that no longer resolves.
            mPanel = Handle<UIPanel>(p);
            Handle<UIWrapContent> self(this);
            p->onClipMove = [self](UIPanel* moved) {
                if (UIWrapContent* w = self.Get()) {
                    w->OnMove(moved);
                }
            };
        }
    }
    // Cleared after the initial wrap, which relies on it to fill the rows that stay in place.
    mFirstTime = false;
}

void UIWrapContent::OnDestroy() {
    // Unhooks from the panel cached at start, then drops the row callback together with whatever
    // it captured.
    if (UIPanel* p = mPanel.Get()) {
        p->onClipMove = nullptr;
    }
    onInitializeItem = nullptr;
}

}  // namespace engine
