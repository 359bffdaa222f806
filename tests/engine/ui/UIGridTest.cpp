/*
 * Checks where the grid and the table put their children, using positions worked out by hand. Each
 * test creates a parent with widgets of known size, adds the layout component, sets its options
 * and steps a frame so the layout runs. Local positions are then read back by child index. Later
 * changes need a new layout, which the tests trigger by a flag, by a direct call or through a
 * scale tween.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ui/TweenScale.h"
#include "engine/ui/UIGrid.h"
#include "engine/ui/UITable.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {
namespace {

using engine::SceneObject;
using engine::UIGrid;
using engine::UITable;
using engine::Vector3;

class UIGridTest : public UIScene {
protected:
    // `n` children named c0.. of `w` x `h` under a new object with component T.
    template <class T>
    T* Make(int n, int w = 50, int h = 50) {
        SceneObject* so = SceneObject::Create("layout", panelObject_);
        for (int i = 0; i < n; ++i) {
            QuadWidget* q = Add("c" + std::to_string(i), 1, nullptr, so);
            q->SetDimensions(w, h);
        }
        // The component is added after the children, and the caller sets its options before the
        // first Step, so the first layout sees both.
        return so->AddComponent<T>();
    }
    // The index is the child's place in the hierarchy, not in the layout. Sorting changes the
    // positions but not these indices.
    static Vector3 At(engine::Behaviour* layout, int i) {
        return layout->sceneObject()->GetChild(i)->transform()->localPosition();
    }
    // Sizes measured through world space come back within a rounding error.
    static void ExpectNear(const Vector3& a, const Vector3& b, int child) {
        EXPECT_NEAR(a.x, b.x, 1e-3f) << "child " << child;
        EXPECT_NEAR(a.y, b.y, 1e-3f) << "child " << child;
    }
};

TEST_F(UIGridTest, CellsFillRowsOrColumnsAndThePivotCentresTheBlock) {
    struct Case {
        UIGrid::Arrangement arrangement;
        engine::UIPivot pivot;
        int child;
        Vector3 at;
    };
    // Five children, three per line, cells of 100 x 60.
    const Case cases[] = {
        {UIGrid::Arrangement::Horizontal, engine::UIPivot::TopLeft, 0, {0, 0, 0}},
        {UIGrid::Arrangement::Horizontal, engine::UIPivot::TopLeft, 2, {200, 0, 0}},
        {UIGrid::Arrangement::Horizontal, engine::UIPivot::TopLeft, 4, {100, -60, 0}},
        {UIGrid::Arrangement::Vertical, engine::UIPivot::TopLeft, 4, {100, -60, 0}},
        {UIGrid::Arrangement::Horizontal, engine::UIPivot::Center, 0, {-100, 30, 0}},
        {UIGrid::Arrangement::Horizontal, engine::UIPivot::BottomRight, 4, {-100, 0, 0}},
    };
    for (const Case& c : cases) {
        UIGrid* g = Make<UIGrid>(5);
        g->arrangement = c.arrangement;
        g->pivot = c.pivot;
        g->maxPerLine = 3;
        g->cellWidth = 100;
        g->cellHeight = 60;
        Step();
        EXPECT_EQ(At(g, c.child), c.at) << static_cast<int>(c.arrangement) << " "
                                        << static_cast<int>(c.pivot) << " " << c.child;
        // Each case builds its own layout, so the old one is removed before the next is made under
        // the same panel.
        engine::Object::DestroyImmediate(g->sceneObject());
    }
}

TEST_F(UIGridTest, SortingHidingAndSnappingDecideWhereChildrenGo) {
    UIGrid* g = Make<UIGrid>(3);
    g->cellWidth = 100;
    g->sorting = UIGrid::Sorting::Alphabetic;
    g->sceneObject()->GetChild(0)->SetName("z");
    g->hideInactive = true;
    // Of c0, c1 and c2, the first is now "z" and the second is hidden, which leaves the order c2,
    // z. So z has index 1 although it is child 0.
    g->sceneObject()->GetChild(1)->SetActive(false);
    int repositioned = 0;
    g->onReposition = [&] { ++repositioned; };
    Step();
    EXPECT_EQ(repositioned, 1);
    EXPECT_EQ(At(g, 2), (Vector3(0, 0, 0))) << "c2 sorts before z";
    EXPECT_EQ(At(g, 0), (Vector3(100, 0, 0)));
    EXPECT_EQ(g->GetChildList().size(), 2u);
    EXPECT_EQ(g->GetIndex(g->sceneObject()->GetChild(0)->transform()), 1);

    g->arrangement = UIGrid::Arrangement::CellSnap;
    g->sceneObject()->GetChild(0)->transform()->SetLocalPosition({140, -20, 0});
    // Asks for another layout on the next frame. Along x, 140 / 100 = 1.4 rounds to cell 1, so the
    // child lands at 100.
    g->repositionNow = true;
    Step();
    EXPECT_EQ(At(g, 0), (Vector3(100, 0, 0))) << "to the nearest cell";
}

TEST_F(UIGridTest, ATableSizesColumnsAndRowsByTheirLargestChild) {
    SceneObject* so = SceneObject::Create("table", panelObject_);
    // Filled row by row with two columns: widths are max(100, 80) and max(40, 20), heights are
    // max(20, 60) and max(30, 20).
    const int sizes[4][2] = {{100, 20}, {40, 60}, {80, 30}, {20, 20}};
    for (int i = 0; i < 4; ++i) {
        QuadWidget* q = Add("c" + std::to_string(i), 1, nullptr, so);
        q->SetDimensions(sizes[i][0], sizes[i][1]);
    }
    auto* t = so->AddComponent<UITable>();
    t->columns = 2;
    t->padding = {5, 5};
    Step();
    // Column widths 100 and 40 (+10 padding each), row heights 60 and 30 (+10 each); each
    // child at its cell's top left, its centre pivot half its size in.
    ExpectNear(At(t, 0), Vector3(5 + 50, -5 - 10, 0), 0);
    ExpectNear(At(t, 1), Vector3(110 + 5 + 20, -5 - 30, 0), 1);
    ExpectNear(At(t, 2), Vector3(5 + 40, -70 - 5 - 15, 0), 2);
    ExpectNear(At(t, 3), Vector3(110 + 5 + 10, -70 - 5 - 10, 0), 3);

    // Centred cells and an upward table with a centred pivot.
    t->cellAlignment = engine::UIPivot::Center;
    t->direction = UITable::Direction::Up;
    t->pivot = engine::UIPivot::Center;
    // Called directly, so the new positions are there without a frame. Upward, row 0 is at the
    // bottom: child 0 is centred in a 110 x 70 cell at (-25, -20), child 3 in a 50 x 40 cell at
    // (55, 35).
    t->Reposition();
    // Width 160, height 110: the block from (-80, -55) to (80, 55).
    ExpectNear(At(t, 0), Vector3(-80 + 55, -55 + 35, 0), 0);
    ExpectNear(At(t, 3), Vector3(-80 + 110 + 25, -55 + 70 + 20, 0), 3);
}

TEST_F(UIGridTest, AScaleTweenWithUpdateTableLaysTheTableOutAgain) {
    SceneObject* so = SceneObject::Create("table", panelObject_);
    QuadWidget* wide = Add("c0", 1, nullptr, so);
    wide->SetDimensions(100, 20);
    Add("c1", 1, nullptr, so)->SetDimensions(40, 60);
    so->AddComponent<UITable>();
    Step();
    // Without padding, c1 starts at 100 and its centre is 20 further on. The row is 60 high, so
    // its centre is at -30.
    ExpectNear(At(so->GetComponent<UITable>(), 1), Vector3(120, -30, 0), 1);
    auto* grow = engine::TweenScale::Begin(wide->sceneObject(), 0.1f, {2, 2, 1});
    // Ties the table's layout to the tween, so c1 moves although only c0 is being scaled.
    grow->updateTable = true;
    // Enough frames for the 0.1 s tween to end. The wide child is then 200 x 40, so c1 moves to
    // 200 + 20 while the row height stays at 60 and y does not change.
    Step(5);
    // Twice as wide, the first column pushes the second along.
    ExpectNear(At(so->GetComponent<UITable>(), 1), Vector3(220, -30, 0), 1);
}

}  // namespace
}  // namespace qov::test
