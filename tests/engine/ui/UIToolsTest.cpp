/*
 * Checks the helpers that work on whole object trees: instantiating a template under a parent,
 * finding by name, shifting depths, finding the root and building draw calls on demand. A small
 * stored tree with one inactive child serves as the template, so the same objects show both the
 * copying and how inactive objects are treated.
 */
#include <gtest/gtest.h>

#include "engine/assets/ObjectTemplate.h"
#include "engine/ui/UITexture.h"
#include "engine/ui/UITools.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {
namespace {

using engine::UITools;

class UIToolsTest : public UIScene {};

TEST_F(UIToolsTest, ChildrenFromTemplatesTakeTheParentsLayerAndDepthsShiftTogether) {
    engine::SceneObject* stored = engine::SceneObject::CreateStored("Row");
    stored->AddComponent<engine::UITexture>()->SetDepth(4);
    engine::SceneObject* storedChild = engine::SceneObject::CreateStored("Deep", stored);
    storedChild->SetActive(false);
    storedChild->AddComponent<engine::UITexture>()->SetDepth(9);
    auto* tmpl = engine::ObjectTemplate::Create("Row", stored);
    ASSERT_NE(tmpl, nullptr);

    // Set before the child is added, as the new child takes the layer its parent has at that
    // moment.
    panelObject_->layer = 5;
    engine::SceneObject* row = UITools::AddChild(panelObject_, tmpl);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->parent(), panelObject_);
    EXPECT_EQ(row->layer, 5);
    EXPECT_EQ(row->transform()->localScale(), engine::Vector3::one());
    // A null template is allowed and gives null.
    EXPECT_EQ(UITools::AddChild(panelObject_, nullptr), nullptr);

    engine::SceneObject* deep = UITools::FindInChildren(panelObject_, "Deep");
    ASSERT_NE(deep, nullptr) << "inactive objects are found too";
    EXPECT_EQ(UITools::FindInChildren(panelObject_, "Panel"), nullptr) << "not the root itself";
    // The highest depth in the tree plus one: 9 on the inactive child beats 4 on the row, so the
    // answer is 10.
    EXPECT_EQ(UITools::CalculateNextDepth(row), 10);
    // Adds the same 100 to every widget in the tree, inactive ones included, so 4 and 9 keep their
    // distance as 104 and 109.
    UITools::AdjustDepth(row, 100);
    EXPECT_EQ(row->GetComponent<engine::UITexture>()->depth(), 104);
    EXPECT_EQ(deep->GetComponent<engine::UITexture>()->depth(), 109);
    EXPECT_EQ(UITools::GetRoot(deep), rootObject_);

    // Draw calls without waiting for the frame.
    Add("now", 1);
    UITools::ImmediatelyCreateDrawCalls(panelObject_);
    EXPECT_EQ(panel_->drawCalls().size(), 1u);
}

}  // namespace
}  // namespace qov::test
