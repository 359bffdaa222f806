#pragma once

#include <functional>
#include <map>
#include <vector>

#include "engine/object/Behaviour.h"
#include "engine/object/Fields.h"
#include "engine/object/Handle.h"
#include "engine/object/SceneObject.h"
#include "engine/object/Transform.h"

namespace engine {

class UIPanel;
class UIScrollView;

// A recycled list: a fixed set of child rows `itemSize` apart under a scroll view (along its
// movement, horizontal or vertical). When the panel's clip region moves, rows that left the
// view by more than half the list's length move to the far end and are refilled through
// `onInitializeItem(row, wrapIndex, realIndex)`, where the real index is the row's position
// over `itemSize` (0, 1, 2 ... to the right; 0, -1, -2 ... downwards). With `minIndex` <
// `maxIndex` rows do not wrap past that range and the scroll view is then kept within its
// panel, so the list springs back at its ends; equal values mean no limit. With
// `cullContent` rows more than one item outside the view are deactivated.
//
// Subclasses (lists with several items per line) override the four layout steps.
class UIWrapContent : public Behaviour {
    ENGINE_CREATABLE_TYPE(UIWrapContent, Behaviour, "Engine.UIWrapContent")

public:
    using OnInitializeItem = std::function<void(SceneObject* row, int wrapIndex, int realIndex)>;

    int itemSize = 100;
    bool cullContent = true;
    int minIndex = 0;
    int maxIndex = 0;
    bool hideInactive = false;
    // At start, sort and wrap the rows (otherwise only find the scroll view).
    bool startDo = true;
    OnInitializeItem onInitializeItem;

    // Collects the rows (children) in order of their position along the scroll direction
    // and lines them up from the origin.
    virtual void SortBasedOnScrollMovement();
    // The same, in order of their names.
    virtual void SortAlphabetically();
    // Places row i at i * itemSize along the scroll direction and fills it.
    virtual void ResetChildPositions();
    // Moves the rows that left the view to the far end (see above).
    virtual void WrapContent();
    // Calls onInitializeItem for `item` with its real index.
    virtual void UpdateItem(Transform* item, int index);
    // UpdateItem for every row, in order.
    void UpdateCurrentItems();

    const std::vector<Handle<Transform>>& children() const { return mChildren; }
    UIScrollView* scrollView() const { return mScroll.Get(); }
    bool isHorizontal() const { return mHorizontal; }

    static void DeclareFields(Fields<UIWrapContent>& f) {
        f.Field("itemSize", &UIWrapContent::itemSize);
        f.Field("cullContent", &UIWrapContent::cullContent);
        f.Field("minIndex", &UIWrapContent::minIndex);
        f.Field("maxIndex", &UIWrapContent::maxIndex);
        f.Field("hideInactive", &UIWrapContent::hideInactive);
        f.Field("startDo", &UIWrapContent::startDo);
        f.Method("SortBasedOnScrollMovement", &UIWrapContent::SortBasedOnScrollMovement);
        f.Method("WrapContent", &UIWrapContent::WrapContent);
    }

protected:
    void OnStart() override;
    void OnDestroy() override;
    // The panel's clip region moved.
    virtual void OnMove(UIPanel* panel);
    // Finds the panel and scroll view above; false without a scroll view that moves along
    // one axis.
    bool CacheScrollView();
    // Collects the rows; `sort` then orders them.
    void CollectChildren();

    Handle<Transform> mTrans;
    Handle<UIPanel> mPanel;
    Handle<UIScrollView> mScroll;
    bool mHorizontal = false;
    bool mFirstTime = true;
    std::vector<Handle<Transform>> mChildren;
    // Line index -> a row of that line (filled by lists with several items per line).
    std::map<int, Handle<Transform>> indexDict;
};

}  // namespace engine
