/*
 * Checks how a panel turns its widgets into draw calls, and the pool that lends out their vertex
 * lists. Widgets are taken in depth order and share a draw call until the material, the batch tags
 * or a custom renderer breaks the run, so the tests look at the number, order, vertices and queues
 * of the draw calls. A changed property shows in them after the next Step. Draw calls survive from
 * frame to frame where they can, which lets tests hold pointers to them. The fixture has no
 * teardown of its own, so a test that sets a global hook clears it at its end.
 */
#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/ui/CachedGeometries.h"
#include "engine/ui/UIHooks.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {
namespace {

using engine::UIDrawCall;
using engine::UIPanel;

class UIPanelTest : public UIScene {};

TEST_F(UIPanelTest, ConsecutiveWidgetsSharingAMaterialBatchAndAnotherMaterialBetweenSplits) {
    engine::Texture2D* atlas = engine::NewObject<engine::Texture2D>(8, 8);
    engine::Material* a = NewMaterial("atlas", atlas);
    engine::Material* b = NewMaterial("other", atlas);
    QuadWidget* w1 = Add("w1", 1, a);
    QuadWidget* w2 = Add("w2", 2, a);
    QuadWidget* w3 = Add("w3", 3, a);
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 1u);
    UIDrawCall* dc = panel_->drawCalls()[0];
    EXPECT_EQ(dc->verts.size(), 12u);
    // Each quad is two triangles over its own four vertices, so the pattern 0 1 2 2 3 0 repeats,
    // moved up by 4 for each widget.
    EXPECT_EQ(dc->indices,
              (std::vector<int>{0, 1, 2, 2, 3, 0, 4, 5, 6, 6, 7, 4, 8, 9, 10, 10, 11, 8}));
    EXPECT_EQ(dc->depthStart, 1);
    EXPECT_EQ(dc->depthEnd, 3);
    EXPECT_EQ(dc->mainTexture(), atlas);
    EXPECT_EQ(w1->drawCall(), dc);
    EXPECT_EQ(w3->drawCall(), dc);

    // A different material at a depth between them splits the batch in three.
    QuadWidget* between = Add("between", 2, b);
    // Leaves depth 2 to the other material alone, since widgets at equal depth are ordered by
    // material. The order is now w1, w2, between, w3, which makes batches of two, one and one
    // quads.
    w2->SetDepth(1);
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 3u);
    EXPECT_EQ(panel_->drawCalls()[0]->baseMaterial(), a);
    EXPECT_EQ(panel_->drawCalls()[0]->verts.size(), 8u);
    EXPECT_EQ(panel_->drawCalls()[1]->baseMaterial(), b);
    EXPECT_EQ(between->drawCall(), panel_->drawCalls()[1]);
    EXPECT_EQ(panel_->drawCalls()[2]->baseMaterial(), a);
    EXPECT_EQ(w3->drawCall(), panel_->drawCalls()[2]);

    // Moved above everything, the other material no longer splits: two batches.
    between->SetDepth(10);
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 2u);
    EXPECT_EQ(panel_->drawCalls()[0]->widgetCount, 3);
}

TEST_F(UIPanelTest, EqualDepthsGroupByMaterialAndTagsOrCustomRenderersSplit) {
    engine::Material* a = NewMaterial("a");
    engine::Material* b = NewMaterial("b");
    Add("a1", 0, a);
    Add("b1", 0, b);
    Add("a2", 0, a);
    Step();
    // Taken in the order they were added, a, b, a would need three draw calls; sorting brings the
    // two widgets of one material together.
    EXPECT_EQ(panel_->drawCalls().size(), 2u) << "equal depths sort by material";

    // Stencil-like tags from the framework split a batch of the same material.
    QuadWidget* tagged = Add("a3", 5, a);
    QuadWidget* plain = Add("a4", 6, a);
    engine::UIBatchTags tags;
    tags.values[0] = 2;
    tagged->SetBatchTags(tags);
    Step();
    // Two at depth 0, then the tagged widget and the plain one, which would have shared a draw
    // call without the tags.
    ASSERT_EQ(panel_->drawCalls().size(), 4u);
    EXPECT_EQ(tagged->drawCall()->tags().values[0], 2);
    EXPECT_NE(tagged->drawCall(), plain->drawCall());
    plain->SetBatchTags(tags);
    Step();
    EXPECT_EQ(panel_->drawCalls().size(), 3u) << "equal tags share again";

    // A custom-renderer slot between two widgets of one material: three draw calls, the
    // middle one without geometry.
    QuadWidget* slot = Add("slot", 7, a);
    Add("after", 8, a);
    slot->SetCustomRenderer(true);
    Step();
    // Two at depth 0, the pair with equal tags, the slot, and the widget after it. That puts the
    // slot at index 3.
    ASSERT_EQ(panel_->drawCalls().size(), 5u);
    UIDrawCall* middle = slot->drawCall();
    ASSERT_NE(middle, nullptr);
    EXPECT_TRUE(middle->isCustomRenderer());
    EXPECT_TRUE(middle->verts.empty());
    EXPECT_EQ(panel_->drawCalls()[3], middle);
}

TEST_F(UIPanelTest, ChangedWidgetsRefillOnlyTheirDrawCallAndASteadyFrameDoesNothing) {
    engine::Material* a = NewMaterial("a");
    engine::Material* b = NewMaterial("b");
    QuadWidget* w1 = Add("w1", 1, a);
    QuadWidget* w2 = Add("w2", 2, b);
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 2u);
    UIDrawCall* first = panel_->drawCalls()[0];
    UIDrawCall* second = panel_->drawCalls()[1];
    // The first frame has already filled the widgets, so the checks below compare with these
    // counts and not with zero.
    const int fills1 = w1->fills;
    const int fills2 = w2->fills;

    Step(3);
    EXPECT_EQ(w1->fills, fills1) << "nothing changed, nothing refilled";
    EXPECT_EQ(w2->fills, fills2);

    w2->SetColor({1, 0, 0, 1});
    Step();
    EXPECT_EQ(w1->fills, fills1);
    // The colour belongs to w2 alone, and the two widgets are in different draw calls, so w1 is
    // not filled again.
    EXPECT_EQ(w2->fills, fills2 + 1);
    EXPECT_EQ(panel_->drawCalls()[0], first) << "draw calls are kept";
    EXPECT_EQ(panel_->drawCalls()[1], second);
    EXPECT_EQ(second->cols[0], engine::Color32(255, 0, 0, 255));

    // Moving a widget moves its panel-space vertices without refilling it.
    w1->transform()->SetLocalPosition({10, 20, 0});
    Step();
    EXPECT_EQ(w1->fills, fills1);
    // The quad is 100 wide and 100 high around its position, so its first corner lies 50 to the
    // left and 50 below it.
    EXPECT_FLOAT_EQ(first->verts[0].x, 10 - 50);
    EXPECT_FLOAT_EQ(first->verts[0].y, 20 - 50);

    // Moving the panel moves nothing inside it: the draw call's matrix follows instead.
    panelObject_->transform()->SetLocalPosition({100, 0, 0});
    Step();
    EXPECT_FLOAT_EQ(first->verts[0].x, -40);
    // The matrix leads to world space. Going back into the root's space gives UI units, the ones
    // in which the panel was moved by 100.
    const engine::Vector3 origin = rootObject_->transform()->InverseTransformPoint(
        first->localToWorld.MultiplyPoint({0, 0, 0}));
    EXPECT_NEAR(origin.x, 100, 1e-3);
}

TEST_F(UIPanelTest, DynamicMaterialsAreMadeOnceAndAgainOnlyWhenTheClipCountChanges) {
    engine::Texture2D* atlas = engine::NewObject<engine::Texture2D>(4, 4);
    Add("w", 1, NewMaterial("atlas", atlas));
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 1u);
    UIDrawCall* dc = panel_->drawCalls()[0];
    engine::Material* first = dc->dynamicMaterial();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->mainTexture(), atlas);
    EXPECT_NE(first, dc->baseMaterial()) << "a copy: the shared material stays as it is";
    int rebuilt = 0;
    dc->onRebuildMaterial.Add([&](UIDrawCall*, engine::Material*) { ++rebuilt; });
    Step(3);
    EXPECT_EQ(rebuilt, 0) << "steady frames keep the material";
    panel_->SetClipping(UIPanel::Clipping::SoftClip);
    // Clipping takes the clip count from 0 to 1 and costs one rebuild; the second of these frames
    // shows that it is not repeated.
    Step(2);
    EXPECT_EQ(rebuilt, 1) << "clipped: the material changes once";
    // The shader is given one over the half size, so that a position can be scaled into the region
    // by multiplying: a width of 300 becomes 1 / 150.
    const engine::Vector4 range = dc->dynamicMaterial()->GetVector("_ClipRange0");
    EXPECT_FLOAT_EQ(range.z, 1.0f / 150) << "half of the 300 wide default region";
}

TEST_F(UIPanelTest, ClippedDrawCallsTakeTheClippedShaderByNameAndAnnounceTheirLife) {
    const auto shader = [](const char* name) {
        auto* s = engine::NewObject<engine::Shader>();
        s->SetShaderName(name);
        return s;
    };
    engine::Shader* plain = shader("Unlit/Transparent Colored");
    // The number at the end is the count of clip regions, so a draw call clipped by one panel asks
    // for this name.
    engine::Shader* clipped = shader("Hidden/Unlit/Transparent Colored 1");
    std::vector<std::string> asked;
    engine::UIHooks::findShader = [&](std::string_view name) -> engine::Shader* {
        asked.emplace_back(name);
        return nullptr;  // the engine's own lookup then finds the live shaders
    };
    engine::Material* m = NewMaterial("m");
    m->SetShader(plain);
    Add("w", 1, m);
    std::vector<std::string> events;
    panel_->onCreateDrawCall.Add([&](UIDrawCall* dc, UIPanel* p) {
        EXPECT_EQ(p, panel_);
        events.push_back("made");
        // Added from inside the creation callback, so no draw call can go away before its end is
        // being listened for.
        dc->onDestroyDrawCall.Add([&](UIDrawCall*) { events.push_back("gone"); });
    });
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 1u);
    EXPECT_EQ(panel_->drawCalls()[0]->dynamicMaterial()->shader(), plain);
    panel_->SetClipping(UIPanel::Clipping::SoftClip);
    Step();
    EXPECT_EQ(panel_->drawCalls()[0]->dynamicMaterial()->shader(), clipped);
    EXPECT_NE(std::find(asked.begin(), asked.end(), "Hidden/Unlit/Transparent Colored 1"),
              asked.end())
        << "the framework's cache is asked first";
    // The base name is what remains without "Hidden/" and the closing number, or without
    // "(SoftClip)". "GUI/Text Shader" does not follow that pattern and is mapped by name.
    EXPECT_EQ(UIDrawCall::BaseShaderName("Hidden/Unlit/Transparent Colored 2"),
              "Unlit/Transparent Colored");
    EXPECT_EQ(UIDrawCall::BaseShaderName("Unlit/Premultiplied Colored (SoftClip)"),
              "Unlit/Premultiplied Colored");
    EXPECT_EQ(UIDrawCall::BaseShaderName("GUI/Text Shader"), "Unlit/Text");

    panel_->sceneObject()->SetActive(false);
    // Turning clipping on changed the material but kept the draw call, so there is one "made" for
    // the one "gone".
    EXPECT_EQ(events, (std::vector<std::string>{"made", "gone"}));
    // The count is static and may include draw calls left by other tests, so it is compared with
    // itself and not with a fixed number.
    const size_t pooled = UIDrawCall::inactiveCount();
    EXPECT_GE(pooled, 1u) << "kept for reuse";
    panel_->sceneObject()->SetActive(true);
    Step();
    EXPECT_EQ(UIDrawCall::inactiveCount(), pooled - 1) << "reused, not made anew";
    // The listeners hold this test's locals; the draw calls outlive it.
    panel_->onCreateDrawCall.Clear();
    for (UIDrawCall* dc : panel_->drawCalls()) {
        dc->onDestroyDrawCall.Clear();
    }
    engine::UIHooks::findShader = nullptr;
}

TEST_F(UIPanelTest, AlphaOfThePanelMultipliesInAndNothingVisibleHasNoDrawCall) {
    QuadWidget* w = Add("w", 1);
    w->SetColor({1, 1, 1, 0.5f});
    panel_->SetAlpha(0.5f);
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 1u);
    // The two alphas multiply: 0.5 x 0.5 x 255 = 63.75, stored as 64. With the panel back at 1,
    // the widget's own 0.5 gives 127.5, stored as 128.
    EXPECT_EQ(panel_->drawCalls()[0]->cols[0].a, 64);
    panel_->SetAlpha(0.0f);
    Step();
    // At alpha 0 the draw call goes away altogether and is not kept as an invisible one, so code
    // holding a draw call must expect this.
    EXPECT_TRUE(panel_->drawCalls().empty());
    EXPECT_FALSE(w->isVisible());
    panel_->SetAlpha(1.0f);
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 1u);
    EXPECT_EQ(panel_->drawCalls()[0]->cols[0].a, 128);
}

TEST_F(UIPanelTest, RenderQueuesFollowThePanelsInDepthOrder) {
    engine::Material* a = NewMaterial("a");
    engine::Material* b = NewMaterial("b");
    Add("p1a", 1, a);
    Add("p1b", 2, b);
    engine::SceneObject* second = engine::SceneObject::Create("Second", rootObject_);
    UIPanel* p2 = second->AddComponent<UIPanel>();
    p2->SetDepth(1);
    Add("p2a", 1, a, second);
    Add("p2b", 2, b, second);
    Step();
    ASSERT_EQ(p2->drawCalls().size(), 2u);
    auto queues = [](const UIPanel* p) {
        std::vector<int> q;
        for (const UIDrawCall* dc : p->drawCalls()) {
            q.push_back(dc->renderQueue);
        }
        return q;
    };
    // Queues run on from one panel to the next: the first uses two, and the panel at depth 1
    // carries on after them.
    EXPECT_EQ(queues(panel_), (std::vector<int>{3001, 3002}));
    EXPECT_EQ(queues(p2), (std::vector<int>{3003, 3004}));

    // An extra queue taken after the first draw call (a trail) moves the rest up by one.
    panel_->drawCalls()[0]->extraRenderQueues = 1;
    Step();
    // The first draw call keeps 3001 and the extra one takes 3002, so the second moves to 3003 and
    // the next panel starts at 3004.
    EXPECT_EQ(queues(panel_), (std::vector<int>{3001, 3003}));
    EXPECT_EQ(queues(p2), (std::vector<int>{3004, 3005}));
    EXPECT_EQ(panel_->drawCalls()[1]->dynamicMaterial()->renderQueue(), 3003);

    // Explicit: every draw call on the start queue; the automatic panel after it follows.
    panel_->renderQueue = UIPanel::RenderQueue::Explicit;
    panel_->startingRenderQueue = 4000;
    Step();
    EXPECT_EQ(queues(panel_), (std::vector<int>{4000, 4000}));
    // Both draw calls of the explicit panel sit on 4000, yet they still count for what follows:
    // the next panel starts at 4000 + 2.
    EXPECT_EQ(queues(p2), (std::vector<int>{4002, 4003}));

    // Sorting order reaches the draw calls only when the panel asks for it.
    p2->useSortingOrder = true;
    p2->SetSortingOrder(7);
    Step();
    EXPECT_EQ(p2->drawCalls()[0]->sortingOrder, 7);
    EXPECT_EQ(panel_->drawCalls()[0]->sortingOrder, 0);
}

TEST_F(UIPanelTest, ClipRegionsOfNestedPanelsReachTheDrawCalls) {
    panel_->SetClipping(UIPanel::Clipping::SoftClip);
    panel_->SetBaseClipRegion({10, 20, 200, 100});
    panel_->SetClipSoftness({4, 6});
    int moves = 0;
    panel_->onClipMove = [&](UIPanel* p) {
        EXPECT_EQ(p, panel_);
        ++moves;
    };
    Add("w", 1);
    engine::SceneObject* innerObject = engine::SceneObject::Create("Inner", panelObject_);
    innerObject->transform()->SetLocalPosition({50, 0, 0});
    UIPanel* inner = innerObject->AddComponent<UIPanel>();
    inner->SetDepth(1);
    inner->SetClipping(UIPanel::Clipping::AlphaClip);
    inner->SetBaseClipRegion({0, 0, 40, 40});
    Add("iw", 1, nullptr, innerObject);
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 1u);
    const UIDrawCall* outer = panel_->drawCalls()[0];
    ASSERT_EQ(outer->clipCount(), 1);
    // The panel is given a centre and full sizes, while a draw call holds the centre and half
    // sizes: 200 x 100 becomes 100 and 50.
    EXPECT_EQ(outer->clip(0).region, engine::Vector4(10, 20, 100, 50));
    EXPECT_EQ(outer->clip(0).softness, engine::Vector2(4, 6));

    ASSERT_EQ(inner->drawCalls().size(), 1u);
    const UIDrawCall* nested = inner->drawCalls()[0];
    // A nested draw call lists its own panel's region first and the enclosing panel's after it.
    ASSERT_EQ(nested->clipCount(), 2);
    EXPECT_EQ(nested->clip(0).region, engine::Vector4(0, 0, 20, 20));
    EXPECT_EQ(nested->clip(0).mode, UIPanel::Clipping::AlphaClip);
    // The inner panel stands 50 to the right, so the outer centre at x 10 is at 10 - 50 = -40 as
    // seen from inside. The sizes stay the same because neither panel is scaled against the other.
    const engine::Vector4 moved = nested->clip(1).region;
    EXPECT_NEAR(moved.x, -40, 1e-3) << "outer, moved into the inner panel's space";
    EXPECT_NEAR(moved.y, 20, 1e-3);
    EXPECT_NEAR(moved.z, 100, 1e-3);
    EXPECT_NEAR(moved.w, 50, 1e-3);

    panel_->SetClipOffset({5, 0});
    // The notice comes from the setter itself, before any frame, while the draw call's region
    // follows with the next Step.
    EXPECT_EQ(moves, 1);
    panel_->SetClipOffset({5, 0});
    EXPECT_EQ(moves, 1) << "no move, no notice";
    Step();
    EXPECT_EQ(outer->clip(0).region, engine::Vector4(15, 20, 100, 50));
    EXPECT_EQ(panel_->finalClipRegion(), engine::Vector4(15, 20, 200, 100));
    const auto corners = panel_->worldCorners();
    const engine::Transform* rootT = rootObject_->transform();
    // The region is centred at (15, 20) with half sizes 100 and 50, so its left edge is at -85 and
    // its top at 70. Corner 0 is the lower left and corner 2 the upper right.
    EXPECT_NEAR(rootT->InverseTransformPoint(corners[0]).x, -85, 1e-3);
    EXPECT_NEAR(rootT->InverseTransformPoint(corners[2]).y, 70, 1e-3);
    // The right edge is at 115, and a softness of 4 brings it in to 111. The box reaches 140, so
    // it has to move by 111 - 140 = -29. It already fits vertically.
    EXPECT_EQ(panel_->CalculateConstrainOffset({100, 0}, {140, 10}), engine::Vector3(-29, 0, 0))
        << "kept clear of the softness";
}

TEST_F(UIPanelTest, DestroyedAndDisabledWidgetsLeaveTheirPanelAndTellTheHook) {
    std::vector<engine::UIWidget*> destroyed;
    engine::UIHooks::widgetDestroyed = [&](engine::UIWidget* w) { destroyed.push_back(w); };
    QuadWidget* w1 = Add("w1", 1);
    QuadWidget* w2 = Add("w2", 2);
    Step();
    ASSERT_EQ(panel_->drawCalls().size(), 1u);
    EXPECT_EQ(panel_->drawCalls()[0]->verts.size(), 8u);

    w1->sceneObject()->SetActive(false);
    Step();
    // A disabled widget leaves the panel's list but is not reported as destroyed, as the check on
    // `destroyed` below shows.
    EXPECT_EQ(panel_->widgets().size(), 1u);
    EXPECT_EQ(panel_->drawCalls()[0]->verts.size(), 4u);
    w1->sceneObject()->SetActive(true);
    Step();
    EXPECT_EQ(panel_->drawCalls()[0]->verts.size(), 8u);

    // Destruction takes effect at the end of the frame; the next frame rebuilds.
    engine::Object::Destroy(w2->sceneObject());
    Step(2);
    // The pointers are compared and not followed, because the widget no longer exists at this
    // point.
    EXPECT_EQ(destroyed, (std::vector<engine::UIWidget*>{w2}));
    EXPECT_EQ(panel_->widgets().size(), 1u);
    EXPECT_EQ(panel_->drawCalls()[0]->verts.size(), 4u);
    engine::UIHooks::widgetDestroyed = nullptr;
}

TEST_F(UIPanelTest, AWidgetWithoutAPanelMakesOneOnItsTopObjectAndMovesWithItsParent) {
    engine::SceneObject* loose = engine::SceneObject::Create("Loose");
    engine::SceneObject* child = engine::SceneObject::Create("Child", loose);
    QuadWidget* w = child->AddComponent<QuadWidget>();
    Step();
    ASSERT_NE(w->panel(), nullptr);
    // The panel goes on the topmost parent and not on the widget's own object, so other widgets
    // added under it later can share it.
    EXPECT_EQ(w->panel()->sceneObject(), loose);

    child->SetParent(panelObject_);
    Step();
    EXPECT_EQ(w->panel(), panel_);
    // This panel had no widgets before, so its one draw call belongs to the widget that moved in.
    EXPECT_EQ(panel_->drawCalls().size(), 1u);
}

// Taking and giving back pooled lists, as the geometry of widgets and draw calls does.
TEST(CachedGeometriesTest, ListsComeBackByCapacityClassAndLargeOnesByFirstFit) {
    engine::GeometryListPool<engine::Vector3> pool;
    std::vector<engine::Vector3> big;
    big.reserve(3000);
    // The address identifies the storage, so the test can tell a reused list from a new one of the
    // same size.
    const engine::Vector3* storage = big.data();
    pool.Give(big);
    // Give takes the storage out of the caller's list and leaves that list empty but usable.
    EXPECT_EQ(big.capacity(), 0u);
    EXPECT_EQ(pool.pooledCount(), 1u);

    std::vector<engine::Vector3> slot;
    // The pooled list holds 3000, too few for 3500, so a new one is made. The request for 2500
    // below fits into it and gets that same storage.
    pool.Take(slot, 3500);
    EXPECT_EQ(pool.pooledCount(), 1u) << "too small: stays pooled";
    EXPECT_GE(slot.capacity(), 3500u);
    std::vector<engine::Vector3> other;
    pool.Take(other, 2500);
    EXPECT_EQ(other.data(), storage) << "the pooled list, emptied";
    EXPECT_TRUE(other.empty());

    std::vector<engine::Vector3> small;
    pool.Take(small, 5);
    // A request for 5 is rounded up to the next power of two. A request for 7 falls into the same
    // class, so it gets this storage back, without the five elements it held.
    EXPECT_EQ(small.capacity(), 8u) << "a new list of the class's capacity";
    small.resize(5);
    const engine::Vector3* smallStorage = small.data();
    pool.Give(small);
    std::vector<engine::Vector3> again;
    pool.Take(again, 7);
    EXPECT_EQ(again.data(), smallStorage);
    EXPECT_TRUE(again.empty());

    std::vector<engine::Vector3> none;
    pool.Give(none);
    // The large and the small list are both out on loan again by now, so anything counted here
    // would have to come from `none`.
    EXPECT_EQ(pool.pooledCount(), 0u) << "lists without storage are not pooled";
    // A class is the exponent of the power of two: 2048 is 2 to the 11th, and 1 is 2 to the 0th.
    EXPECT_EQ((engine::GeometryListPool<engine::Vector3>::ClassOf(2048)), 11u);
    EXPECT_EQ((engine::GeometryListPool<engine::Vector3>::ClassOf(1)), 0u);
}

}  // namespace
}  // namespace qov::test
