/*
 * Places the children of an object in cells whose sizes come from the children's widgets.
 * Reposition measures the children first, since a column's width is known only after its last
 * child, then places them from the origin and finally shifts the block by the pivot. The nearest
 * scroll view is told about the new layout before onReposition runs.
 */
#include "engine/ui/UITable.h"

#include <algorithm>

#include "engine/object/SceneObject.h"
#include "engine/ui/UIMath.h"
#include "engine/ui/UIScrollView.h"

namespace engine {

namespace {
float Lerp(float a, float b, float t) {
    return a + (b - a) * t;
}
}  // namespace

std::vector<Transform*> UITable::GetChildList() const {
    std::vector<Transform*> list;
    for (SceneObject* child : sceneObject()->children()) {
        if (child->IsDestroyPending() || (hideInactive && !child->activeSelf())) {
            continue;
        }
        list.push_back(child->transform());
    }
    UIGrid::SortList(list, sorting, onCustomSort);
    return list;
}

void UITable::OnStart() {
    Reposition();
}

void UITable::OnFrame() {
    if (repositionNow) {
        Reposition();
    }
}

void UITable::Reposition() {
    // Cleared first, so a request made by the callback at the end survives until the next frame.
    repositionNow = false;
    const std::vector<Transform*> list = GetChildList();
    const size_t n = list.size();
    // At least one column, so the divisions below hold without children. Seven children in three
    // columns give (7 + 2) / 3 = 3 rows.
    const size_t cols = columns > 0 ? static_cast<size_t>(columns) : std::max<size_t>(n, 1);
    const size_t rows = n == 0 ? 0 : (n + cols - 1) / cols;
    // Each child's widgets in its own space (scale included by the parent's view).
    std::vector<UIBounds> b(n);
    std::vector<float> colWidth(cols, 0.0f);
    std::vector<float> rowHeight(rows, 0.0f);
    for (size_t i = 0; i < n; ++i) {
        b[i] = UIMath::CalculateRelativeWidgetBounds(list[i], list[i], !hideInactive);
        const Vector3 scale = list[i]->localScale();
        if (!b[i].empty) {
            b[i].min = b[i].min.Scaled(scale);
            b[i].max = b[i].max.Scaled(scale);
            if (scale.x < 0.0f) {
                // A negative scale turns the interval round: 0..10 scaled by -1 is 0..-10, and the
                // swap restores min below max.
                std::swap(b[i].min.x, b[i].max.x);
            }
            if (scale.y < 0.0f) {
                std::swap(b[i].min.y, b[i].max.y);
            }
        }
        const Vector3 size = b[i].empty ? Vector3() : b[i].size();
        colWidth[i % cols] = std::max(colWidth[i % cols], size.x);
        rowHeight[i / cols] = std::max(rowHeight[i / cols], size.y);
    }
    const Vector2 align = UIWidget::PivotOffset(cellAlignment);
    float y = 0.0f;
    for (size_t r = 0; r < rows; ++r) {
        float x = 0.0f;
        for (size_t c = 0; c < cols && r * cols + c < n; ++c) {
            const size_t i = r * cols + c;
            const UIBounds& cb = b[i];
            const Vector3 size = cb.empty ? Vector3() : cb.size();
            const Vector3 bmin = cb.empty ? Vector3() : cb.min;
            const Vector3 bmax = cb.empty ? Vector3() : cb.max;
            Vector3 pos = list[i]->localPosition();
            // Subtracting bmin.x places the left edge of the widgets, not the child's origin. With
            // x 0, padding 5, bmin.x -20, a column of 100, a child 40 wide and align.x 0.5, the
            // position is 5 + 20 + 30 = 55.
            pos.x = x + padding.x - bmin.x + (colWidth[c] - size.x) * align.x;
            if (direction == Direction::Down) {
                pos.y = -y - padding.y - bmax.y - (rowHeight[r] - size.y) * (1.0f - align.y);
            } else {
                pos.y = y + padding.y - bmin.y + (rowHeight[r] - size.y) * align.y;
            }
            list[i]->SetLocalPosition(pos);
            x += colWidth[c] + 2.0f * padding.x;
        }
        y += rowHeight[r] + 2.0f * padding.y;
    }
    if (n > 0) {
        float width = 0.0f;
        for (float w : colWidth) {
            // Columns without a child still add their padding, so the width follows the column
            // count, not the number of children.
            width += w + 2.0f * padding.x;
        }
        const Vector2 po = UIWidget::PivotOffset(pivot);
        const float fx = Lerp(0.0f, width, po.x);
        // The block spans y = -height..0 going down, 0..height going up.
        const float fy = direction == Direction::Down ? Lerp(-y, 0.0f, po.y) : Lerp(0.0f, y, po.y);
        for (Transform* t : list) {
            Vector3 p = t->localPosition();
            p.x -= fx;
            p.y -= fy;
            t->SetLocalPosition(p);
        }
    }
    // The search starts at the table's own object and stops at the first scroll view going up. Its
    // cached bounds must be dropped before the restriction, which would otherwise use the old
    // layout.
    for (const SceneObject* o = sceneObject(); o; o = o->parent()) {
        if (UIScrollView* sv = o->GetComponent<UIScrollView>()) {
            sv->InvalidateBounds();
            if (keepWithinPanel) {
                sv->RestrictWithinBounds(true);
            }
            break;
        }
    }
    if (onReposition) {
        std::function<void()> fn = onReposition;
        fn();
    }
}

}  // namespace engine
