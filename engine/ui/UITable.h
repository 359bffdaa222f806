#pragma once

#include <functional>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Transform.h"
#include "engine/object/Vector2.h"
#include "engine/ui/UIGrid.h"
#include "engine/ui/UIWidget.h"

namespace engine {

enum class UITableDirection { Down = 0, Up = 1 };
inline auto EnumNames(UITableDirection) {
    return EnumList<UITableDirection>{{"Down", UITableDirection::Down},
                                      {"Up", UITableDirection::Up}};
}

// Lays its children out in `columns` columns (0: one row) sized by their contents: each
// column as wide as its widest child, each row as tall as its tallest, `padding` around
// every cell, a child placed in its cell by `cellAlignment`. Rows run down (or up) from the
// origin; the whole block stands on the origin by `pivot`. Lays out at start and on the frame
// after `repositionNow` is set.
class UITable : public Behaviour {
    ENGINE_CREATABLE_TYPE(UITable, Behaviour, "Engine.UITable")

public:
    using Direction = UITableDirection;
    using Sorting = UILayoutSorting;

    int columns = 0;
    Direction direction = Direction::Down;
    Sorting sorting = Sorting::None;
    UIPivot pivot = UIPivot::TopLeft;
    UIPivot cellAlignment = UIPivot::TopLeft;
    bool hideInactive = true;
    bool keepWithinPanel = false;
    Vector2 padding;
    bool repositionNow = false;

    std::function<void()> onReposition;
    std::function<bool(Transform*, Transform*)> onCustomSort;

    std::vector<Transform*> GetChildList() const;
    virtual void Reposition();

    static void DeclareFields(Fields<UITable>& f) {
        f.Field("columns", &UITable::columns);
        f.Field("direction", &UITable::direction);
        f.Field("sorting", &UITable::sorting);
        f.Field("pivot", &UITable::pivot);
        f.Field("cellAlignment", &UITable::cellAlignment);
        f.Field("hideInactive", &UITable::hideInactive);
        f.Field("keepWithinPanel", &UITable::keepWithinPanel);
        f.Field("padding", &UITable::padding);
        f.Method("Reposition", &UITable::Reposition);
    }

protected:
    void OnStart() override;
    void OnFrame() override;
};

}  // namespace engine
