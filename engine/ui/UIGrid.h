#pragma once

#include <functional>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Transform.h"
#include "engine/ui/UIWidget.h"

namespace engine {

enum class UIGridArrangement { Horizontal = 0, Vertical = 1, CellSnap = 2 };
inline auto EnumNames(UIGridArrangement) {
    return EnumList<UIGridArrangement>{{"Horizontal", UIGridArrangement::Horizontal},
                                       {"Vertical", UIGridArrangement::Vertical},
                                       {"CellSnap", UIGridArrangement::CellSnap}};
}

// How a grid or a table orders its children before laying them out.
enum class UILayoutSorting { None = 0, Alphabetic = 1, Horizontal = 2, Vertical = 3, Custom = 4 };
inline auto EnumNames(UILayoutSorting) {
    return EnumList<UILayoutSorting>{{"None", UILayoutSorting::None},
                                     {"Alphabetic", UILayoutSorting::Alphabetic},
                                     {"Horizontal", UILayoutSorting::Horizontal},
                                     {"Vertical", UILayoutSorting::Vertical},
                                     {"Custom", UILayoutSorting::Custom}};
}

// Lays its children out in cells of `cellWidth` x `cellHeight`: rows of `maxPerLine`
// (Horizontal; 0 = one row), columns of it (Vertical), or each child snapped to its nearest
// cell (CellSnap). The block of cells stands on the grid's origin by `pivot` (TopLeft: the
// first cell's centre at the origin, growing right and down). Lays out at start and on the
// frame after `repositionNow` is set.
class UIGrid : public Behaviour {
    ENGINE_CREATABLE_TYPE(UIGrid, Behaviour, "Engine.UIGrid")

public:
    using Arrangement = UIGridArrangement;
    using Sorting = UILayoutSorting;

    Arrangement arrangement = Arrangement::Horizontal;
    Sorting sorting = Sorting::None;
    UIPivot pivot = UIPivot::TopLeft;
    int maxPerLine = 0;
    float cellWidth = 200.0f;
    float cellHeight = 200.0f;
    // Children glide to their cells instead of jumping.
    bool animateSmoothly = false;
    bool hideInactive = false;
    // After laying out, the scroll view above is kept within its panel.
    bool keepWithinPanel = false;
    bool repositionNow = false;

    std::function<void()> onReposition;
    // Sorting::Custom: true when the first goes before the second.
    std::function<bool(Transform*, Transform*)> onCustomSort;

    // The children it lays out, in layout order.
    std::vector<Transform*> GetChildList() const;
    Transform* GetChild(int index) const;
    int GetIndex(const Transform* t) const;
    // Parents `t` under the grid and lays out again.
    void AddChild(Transform* t);
    // Takes `t` out from under the grid (to the grid's parent); false when it was not a child.
    bool RemoveChild(Transform* t);

    virtual void Reposition();
    void ConstrainWithinPanel();

    static void DeclareFields(Fields<UIGrid>& f) {
        f.Field("arrangement", &UIGrid::arrangement);
        f.Field("sorting", &UIGrid::sorting);
        f.Field("pivot", &UIGrid::pivot);
        f.Field("maxPerLine", &UIGrid::maxPerLine);
        f.Field("cellWidth", &UIGrid::cellWidth);
        f.Field("cellHeight", &UIGrid::cellHeight);
        f.Field("animateSmoothly", &UIGrid::animateSmoothly);
        f.Field("hideInactive", &UIGrid::hideInactive);
        f.Field("keepWithinPanel", &UIGrid::keepWithinPanel);
        f.Method("Reposition", &UIGrid::Reposition);
    }

    // Sorting helpers shared with the table.
    static void SortList(std::vector<Transform*>& list, Sorting sorting,
                         const std::function<bool(Transform*, Transform*)>& custom);

protected:
    void OnStart() override;
    void OnFrame() override;
};

}  // namespace engine
