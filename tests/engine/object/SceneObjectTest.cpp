/*
 * Tests the tree of scene objects: path lookup, parenting and sibling order, activity passed down
 * from parents, tags, component lookup and scene loads. The tests build small trees, change them
 * and compare the resulting lists with expected ones, since order is part of the promise.
 * Object::DestroyImmediate shows its effect at once, whereas Object::Destroy and LoadScene leave
 * the tree as it is until Step() ends the frame. Recorder components write their callbacks to the
 * fixture's journal, which is cleared after the set-up so that just the tested change is left in
 * it.
 */
#include "engine/object/SceneObject.h"

#include <string>
#include <vector>

#include "engine/object/Transform.h"
#include "tests/engine/object/EngineTestKit.h"

namespace engine::test {
namespace {

class SceneObjectTest : public EngineTest {};

TEST_F(SceneObjectTest, FindWalksDirectChildrenByPath) {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* a = SceneObject::Create("a", root);
    SceneObject* b = SceneObject::Create("b", a);
    SceneObject::Create("b", root);  // same name elsewhere must not match "a/b"
    // The empty path names the object itself, while an empty part, as in "a//b", "a/" or "/a",
    // matches nothing. The search starts below root, so "root" is not found from root.
    struct Case {
        const char* path;
        SceneObject* expected;
    };
    for (const Case& c : {Case{"a", a}, Case{"a/b", b}, Case{"", root}, Case{"b/a", nullptr},
                          Case{"a//b", nullptr}, Case{"a/", nullptr}, Case{"/a", nullptr},
                          Case{"missing", nullptr}, Case{"root", nullptr}}) {
        EXPECT_EQ(root->Find(c.path), c.expected) << c.path;
    }
    EXPECT_EQ(b->GetPath(), "root/a/b");
}

TEST_F(SceneObjectTest, SetParentRefusesCyclesAndKeepsOrder) {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* a = SceneObject::Create("a", root);
    SceneObject* b = SceneObject::Create("b", root);
    SceneObject* c = SceneObject::Create("c", a);
    // c is root's grandchild, so hanging root below it would close a loop. A refused call returns
    // false and leaves the tree unchanged, as the checks after it show.
    EXPECT_FALSE(root->SetParent(c));
    EXPECT_FALSE(a->SetParent(a));
    EXPECT_EQ(root->parent(), nullptr);
    ASSERT_EQ(root->childCount(), 2);
    EXPECT_EQ(root->GetChild(0), a);
    EXPECT_EQ(root->GetChild(5), nullptr);
    EXPECT_EQ(root->GetChild(-1), nullptr);
    b->SetSiblingIndex(0);
    EXPECT_EQ(root->GetChild(0), b);
    EXPECT_TRUE(c->SetParent(nullptr));
    EXPECT_EQ(a->childCount(), 0);
    EXPECT_EQ(runtime->rootObjects(), (std::vector<SceneObject*>{root, c}));
}

// Children leave from the front (as a dying parent detaches them), the back and the middle;
// the order, indices and sibling numbers stay right through the list's closing up.
TEST_F(SceneObjectTest, ChildrenKeepOrderAndIndicesThroughRemovals) {
    SceneObject* root = SceneObject::Create("root");
    std::vector<SceneObject*> kids;
    for (int i = 0; i < 100; ++i) {
        kids.push_back(SceneObject::Create("c" + std::to_string(i), root));
    }
    std::vector<std::string> expected;
    // An ASSERT failing in here leaves just the lambda, so the later steps of the test still run.
    // GetSiblingIndex must undo GetChild at each index.
    auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        std::vector<std::string> names;
        for (SceneObject* child : root->children()) {
            names.push_back(child->name());
        }
        EXPECT_EQ(names, expected);
        ASSERT_EQ(root->childCount(), static_cast<int>(expected.size()));
        for (int i = 0; i < root->childCount(); ++i) {
            EXPECT_EQ(root->GetChild(i)->GetSiblingIndex(), i);
        }
    };
    // Takes c0..c54 from the front, c90..c99 from the back and c60 from the middle, which leaves
    // 34: c55..c89 without c60. kids keeps the pointers of the destroyed ones, so later steps may
    // touch survivors only.
    for (int i = 0; i < 55; ++i) {
        Object::DestroyImmediate(kids[static_cast<size_t>(i)]);
    }
    for (int i = 90; i < 100; ++i) {
        kids[static_cast<size_t>(i)]->SetParent(nullptr);
    }
    Object::DestroyImmediate(kids[60]);
    for (int i = 55; i < 90; ++i) {
        if (i != 60) {
            expected.push_back("c" + std::to_string(i));
        }
    }
    check("after removals");
    kids[89]->SetSiblingIndex(0);
    // An index past the end means the last place: among 34 children, 100 puts c56 at 33.
    kids[56]->SetSiblingIndex(100);
    // Mirrors the two moves: c89 goes from the end to the front, giving c89, c55, c56 and so on,
    // where c56 now stands at index 2 and is taken out to be appended.
    expected.erase(expected.end() - 1);
    expected.insert(expected.begin(), "c89");
    expected.erase(expected.begin() + 2);
    expected.push_back("c56");
    check("after moves");
    EXPECT_EQ(root->Find("c89"), kids[89]);
    // c90 was detached, not destroyed, so it can come back; it joins at the end as the 35th child.
    kids[90]->SetParent(root);
    expected.push_back("c90");
    check("after re-adding");
}

// A dying parent destroys its children in order.
TEST_F(SceneObjectTest, DestroyingAParentDestroysManyChildrenInOrder) {
    SceneObject* root = SceneObject::Create("root");
    std::vector<std::string> expected;
    for (int i = 0; i < 80; ++i) {
        SceneObject::Create("c" + std::to_string(i), root)->AddComponent<Recorder>();
        expected.push_back("c" + std::to_string(i) + ".OnDestroy");
    }
    journal.Clear();
    Object::DestroyImmediate(root);
    EXPECT_EQ(journal.With("OnDestroy"), expected);
    Step();
    // Objects and components both count: the root, its 80 children, their Transforms and the
    // Recorders must be freed by now.
    EXPECT_EQ(runtime->liveObjectCount(), 0u);
}

// Many destroyed objects close up the registry; the survivors keep their creation order.
TEST_F(SceneObjectTest, RootsAndTagsKeepCreationOrderThroughManyDestroys) {
    std::vector<SceneObject*> all;
    std::vector<SceneObject*> kept;
    for (int i = 0; i < 300; ++i) {
        SceneObject* so = SceneObject::Create("r" + std::to_string(i));
        so->tag = "T";
        all.push_back(so);
    }
    for (size_t i = 0; i < all.size(); ++i) {
        // Keeps r7, r17 and so on up to r297: 30 of 300, spread so that gaps close up between the
        // survivors.
        if (i % 10 == 7) {
            kept.push_back(all[i]);
        } else {
            Object::Destroy(all[i]);
        }
    }
    EXPECT_EQ(runtime->rootObjects(), all);  // destruction waits for the end of the frame
    Step();
    EXPECT_EQ(runtime->rootObjects(), kept);
    EXPECT_EQ(SceneObject::FindWithTag("T"), kept.front());
    EXPECT_EQ(SceneObject::FindAllWithTag("T"), kept);
    // Each root holds its Transform.
    EXPECT_EQ(runtime->liveObjectCount(), kept.size() * 2);
    // A new object goes to the end even after the gaps have closed.
    SceneObject* late = SceneObject::Create("late");
    kept.push_back(late);
    EXPECT_EQ(runtime->rootObjects(), kept);
}

TEST_F(SceneObjectTest, ActiveInHierarchyFollowsParentsAndReparenting) {
    SceneObject* off = SceneObject::Create("off");
    off->SetActive(false);
    SceneObject* on = SceneObject::Create("on");
    SceneObject* child = SceneObject::Create("child", on);
    auto* r = child->AddComponent<Recorder>();
    EXPECT_TRUE(child->activeInHierarchy());
    journal.Clear();
    child->SetParent(off);
    // Its own switch stays on; the state inherited from its parents turns it off. The round trip
    // gives one OnDisable and one OnEnable.
    EXPECT_TRUE(child->activeSelf());
    EXPECT_FALSE(child->activeInHierarchy());
    EXPECT_FALSE(r->isActiveAndEnabled());
    child->SetParent(on);
    EXPECT_EQ(journal.entries(), (std::vector<std::string>{"child.OnDisable", "child.OnEnable"}));
}

TEST_F(SceneObjectTest, FindWithTagSkipsInactiveAndDestroyed) {
    // Created first, so that a lookup which ignored activity would return it instead of first.
    SceneObject* hidden = SceneObject::Create("hidden");
    hidden->tag = "T";
    hidden->SetActive(false);
    SceneObject* first = SceneObject::Create("first");
    first->tag = "T";
    SceneObject* second = SceneObject::Create("second");
    second->tag = "T";
    EXPECT_EQ(SceneObject::FindWithTag("T"), first);
    Object::DestroyImmediate(first);
    EXPECT_EQ(SceneObject::FindWithTag("T"), second);
    EXPECT_EQ(SceneObject::FindWithTag("none"), nullptr);
}

TEST_F(SceneObjectTest, GetComponentInChildrenHonoursActivity) {
    SceneObject* root = SceneObject::Create("root");
    SceneObject* child = SceneObject::Create("child", root);
    auto* r = child->AddComponent<Recorder>();
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(), r);
    child->SetActive(false);
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(), nullptr);
    EXPECT_EQ(root->GetComponentInChildren<Recorder>(true), r);
    EXPECT_EQ(r->GetComponent<Transform>(), child->transform());
}

TEST_F(SceneObjectTest, SceneLoadDestroysRootsNotMarkedToSurvive) {
    SceneObject* keep = SceneObject::Create("keep");
    SceneObject* keptChild = SceneObject::Create("kc", keep);
    keptChild->MarkSurviveSceneLoad();  // marks its root
    SceneObject* drop = SceneObject::Create("drop");
    SceneObject* dropChild = SceneObject::Create("dc", drop);
    Handle<SceneObject> hKeep(keep), hKc(keptChild), hDrop(drop), hDc(dropChild);
    runtime->LoadScene("Main");
    EXPECT_TRUE(hDrop);  // at the end of the frame
    Step();
    EXPECT_TRUE(hKeep);
    EXPECT_TRUE(hKc);
    EXPECT_FALSE(hDrop);
    EXPECT_FALSE(hDc);
    EXPECT_EQ(runtime->activeSceneName(), "Main");
    EXPECT_EQ(runtime->rootObjects(), (std::vector<SceneObject*>{keep}));
}

TEST_F(SceneObjectTest, TransformCannotBeDestroyedAlone) {
    SceneObject* so = SceneObject::Create("a");
    Handle<Transform> t(so->transform());
    // Both calls are refused with an error each. The errors are counted before the AddComponent
    // below, so whatever that one logs is not included.
    Object::Destroy(so->transform());
    Object::DestroyImmediate(so->transform());
    Step();
    EXPECT_TRUE(t);
    EXPECT_EQ(Logs(LogType::Error).size(), 2u);
    EXPECT_EQ(so->AddComponent<Transform>(), nullptr);
}

TEST_F(SceneObjectTest, AddComponentByRegisteredName) {
    // StaticType() is called before the lookup so that the type is registered by the time its name
    // is asked for.
    struct Named : Behaviour {
        ENGINE_CREATABLE_TYPE(Named, Behaviour, "Test.Named")
    };
    (void)Named::StaticType();
    SceneObject* so = SceneObject::Create("a");
    Component* c = so->AddComponent("Test.Named");
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->GetType().IsSubclassOf(Behaviour::StaticType()));
    EXPECT_TRUE(c->GetType().IsExactly(Named::StaticType()));
    EXPECT_EQ(so->AddComponent("Engine.SceneObject"), nullptr);  // no factory
    EXPECT_EQ(so->AddComponent("Nope"), nullptr);
}

TEST(SceneObjectNoRuntimeTest, CreateWithoutRuntimeIsNull) {
    Logger::SetConsoleEcho(false);
    EXPECT_EQ(SceneObject::Create("x"), nullptr);
    Logger::SetConsoleEcho(true);
}

}  // namespace
}  // namespace engine::test
