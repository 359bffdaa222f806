/*
 * Places the children of an object in cells by setting or tweening their local positions.
 * Reposition does the work: it takes the filtered and sorted child list, computes a cell for each
 * entry, shifts the block by the pivot, moves the children, and then informs the scroll view above
 * and the callback. Start, a set repositionNow flag, and adding or removing a child all lead to
 * it. Lookups by index build the same list again, so they agree with the layout order.
 */
#include "engine/ui/UIGrid.h"

#include <algorithm>
#include <cmath>

#include "engine/object/SceneObject.h"
#include "engine/ui/TweenPosition.h"
#include "engine/ui/UIPanel.h"
#include "engine/ui/UIScrollView.h"

namespace engine {

namespace {
float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}

// The search starts at the object itself, so a scroll view on the grid's own object is found
// before one further up.
UIScrollView* ScrollViewAbove(const SceneObject* so) {
    for (const SceneObject* o = so; o; o = o->parent()) {
        if (UIScrollView* sv = o->GetComponent<UIScrollView>()) {
            return sv;
        }
    }
    return nullptr;
}
}  // namespace

// The sorts are stable, so children that compare equal keep their order in the hierarchy. Vertical
// puts the greater y first, matching rows that are laid out downwards. Custom without a function
// leaves the list as it is.
void UIGrid::SortList(std::vector<Transform*>& list, Sorting sorting,
                      const std::function<bool(Transform*, Transform*)>& custom) {
    switch (sorting) {
        case Sorting::Alphabetic:
            std::stable_sort(list.begin(), list.end(), [](Transform* a, Transform* b) {
                return a->sceneObject()->name() < b->sceneObject()->name();
            });
            break;
        case Sorting::Horizontal:
            std::stable_sort(list.begin(), list.end(), [](Transform* a, Transform* b) {
                return a->localPosition().x < b->localPosition().x;
            });
            break;
        case Sorting::Vertical:
            std::stable_sort(list.begin(), list.end(), [](Transform* a, Transform* b) {
                return a->localPosition().y > b->localPosition().y;
            });
            break;
        case Sorting::Custom:
            if (custom) {
                std::stable_sort(list.begin(), list.end(), custom);
            }
            break;
        case Sorting::None:
            break;
    }
}

std::vector<Transform*> UIGrid::GetChildList() const {
    std::vector<Transform*> list;
    for (SceneObject* child : sceneObject()->children()) {
        // A child waiting to be destroyed is still attached, but it gets no cell, so the ones
        // after it close the gap.
        if (child->IsDestroyPending() || (hideInactive && !child->activeSelf())) {
            continue;
        }
        list.push_back(child->transform());
    }
    SortList(list, sorting, onCustomSort);
    return list;
}

Transform* UIGrid::GetChild(int index) const {
    const std::vector<Transform*> list = GetChildList();
    return index >= 0 && index < static_cast<int>(list.size()) ? list[static_cast<size_t>(index)]
                                                               : nullptr;
}

int UIGrid::GetIndex(const Transform* t) const {
    const std::vector<Transform*> list = GetChildList();
    auto it = std::find(list.begin(), list.end(), t);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

void UIGrid::AddChild(Transform* t) {
    if (!t || !t->sceneObject()) {
        return;
    }
    t->sceneObject()->SetParent(sceneObject());
    Reposition();
}

bool UIGrid::RemoveChild(Transform* t) {
    if (!t || !t->sceneObject() || t->sceneObject()->parent() != sceneObject()) {
        return false;
    }
    t->sceneObject()->SetParent(sceneObject()->parent());
    Reposition();
    return true;
}

void UIGrid::OnStart() {
    Reposition();
}

void UIGrid::OnFrame() {
    if (repositionNow) {
        Reposition();
    }
}

void UIGrid::Reposition() {
    // Cleared first, so a request made during this layout, for example by onReposition, survives
    // and is served on a later frame.
    repositionNow = false;
    std::vector<Transform*> list = GetChildList();
    const int n = static_cast<int>(list.size());
    // At least 1 even for an empty grid, since it is used as a divisor. A negative maxPerLine acts
    // like 0.
    const int perLine = maxPerLine > 0 ? maxPerLine : std::max(n, 1);
    std::vector<Vector3> cells(list.size());
    int cols = 0;
    int rows = 0;
    for (int i = 0; i < n; ++i) {
        const Vector3 old = list[static_cast<size_t>(i)]->localPosition();
        int x = 0;
        int y = 0;
        if (arrangement == Arrangement::CellSnap) {
            // With a width of 200, x = 290 snaps to 200 and x = 310 to 400. A zero cell size
            // leaves that axis unsnapped.
            const float cx = cellWidth != 0.0f ? std::round(old.x / cellWidth) * cellWidth : old.x;
            const float cy =
                cellHeight != 0.0f ? std::round(old.y / cellHeight) * cellHeight : old.y;
            cells[static_cast<size_t>(i)] = {cx, cy, old.z};
            continue;
        }
        if (arrangement == Arrangement::Horizontal) {
            // With 3 per line, child 4 gets x = 1 and y = 1, which at 200 x 200 is the position
            // (200, -200).
            x = i % perLine;
            y = i / perLine;
        } else {
            x = i / perLine;
            y = i % perLine;
        }
        cols = std::max(cols, x + 1);
        rows = std::max(rows, y + 1);
        cells[static_cast<size_t>(i)] = {static_cast<float>(x) * cellWidth,
                                         -static_cast<float>(y) * cellHeight, old.z};
    }
    if (arrangement != Arrangement::CellSnap && n > 0) {
        // The block of cell centres stands on the origin by the pivot.
        const Vector2 po = UIWidget::PivotOffset(pivot);
        // Measured between cell centres, so 3 columns of 200 span 400. A pivot offset of 0.5 then
        // moves each cell 200 to the left.
        const float w = static_cast<float>(cols - 1) * cellWidth;
        const float h = static_cast<float>(rows - 1) * cellHeight;
        const float fx = Lerp(0.0f, w, po.x);
        const float fy = Lerp(-h, 0.0f, po.y);
        for (Vector3& c : cells) {
            c.x -= fx;
            c.y -= fy;
        }
    }
    for (int i = 0; i < n; ++i) {
        Transform* t = list[static_cast<size_t>(i)];
        const Vector3& to = cells[static_cast<size_t>(i)];
        if (animateSmoothly) {
            TweenPosition::Begin(t->sceneObject(), 0.15f, to);
        } else {
            t->SetLocalPosition(to);
        }
    }
    if (UIScrollView* sv = ScrollViewAbove(sceneObject())) {
        sv->InvalidateBounds();
    }
    if (keepWithinPanel) {
        ConstrainWithinPanel();
    }
    if (onReposition) {
        // Runs a copy, so the callback may replace or clear onReposition while it is executing.
        std::function<void()> fn = onReposition;
        fn();
    }
}

void UIGrid::ConstrainWithinPanel() {
    if (UIScrollView* sv = ScrollViewAbove(sceneObject())) {
        sv->InvalidateBounds();
        sv->RestrictWithinBounds(true);
    }
}

}  // namespace engine
