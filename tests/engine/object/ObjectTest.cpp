/*
 * Checks the ground rules of the object model through the fixture's runtime: identities, handles,
 * ownership, type records and transform arithmetic. Destruction has two stages: Object::Destroy
 * marks an object as pending, and Step() runs the frame whose end frees it and empties the handles
 * to it. The tests therefore look at the state both before and after a Step(). Two of them also
 * replace or drop the runtime itself, to see what outlives it.
 */
#include "engine/object/Object.h"

#include <set>

#include "engine/object/Transform.h"
#include "tests/engine/object/EngineTestKit.h"

namespace engine::test {
namespace {

class ObjectTest : public EngineTest {};

TEST_F(ObjectTest, InstanceIdsAreNeverReused) {
    // Three rounds of 10 objects, each with its Transform, give 60 ids; insert().second is false
    // on a repeat.
    std::set<int> seen;
    for (int round = 0; round < 3; ++round) {
        for (int i = 0; i < 10; ++i) {
            SceneObject* so = SceneObject::Create("o");
            EXPECT_TRUE(seen.insert(so->GetInstanceID()).second);
            EXPECT_TRUE(seen.insert(so->transform()->GetInstanceID()).second);
            Object::Destroy(so);
        }
        Step();  // memory freed; new allocations may reuse addresses but not ids
    }
    // The set outlives the old runtime, so an id counter that began again with the new one would
    // show as a repeat below.
    runtime = std::make_unique<Runtime>();
    EXPECT_TRUE(seen.insert(SceneObject::Create("o")->GetInstanceID()).second);
}

TEST_F(ObjectTest, HandlesEmptyOnceDestroyedAndCompareByObject) {
    SceneObject* so = SceneObject::Create("o");
    auto* r = so->AddComponent<Recorder>();
    Handle<Recorder> h(r);
    Handle<Behaviour> base = h;  // upcast shares the anchor
    Handle<Object> other(so);
    EXPECT_TRUE(h);
    EXPECT_EQ(h.Get(), r);
    EXPECT_TRUE(base == h);
    EXPECT_FALSE(other == h);
    EXPECT_EQ(HandleCast<Recorder>(base).Get(), r);
    EXPECT_FALSE(HandleCast<Transform>(base));

    Object::Destroy(r);
    EXPECT_TRUE(h);  // until the end of the frame
    EXPECT_TRUE(r->IsDestroyPending());
    Step();
    EXPECT_FALSE(h);
    EXPECT_FALSE(base);
    EXPECT_EQ(h.Get(), nullptr);
    EXPECT_TRUE(h == nullptr);
    // An emptied handle still differs from one that was never set: it equals nullptr, yet
    // remembers that it was assigned.
    EXPECT_TRUE(h.IsAssigned());
    EXPECT_FALSE(Handle<Object>());
}

TEST_F(ObjectTest, HandlesOutliveTheRuntime) {
    Handle<SceneObject> h(SceneObject::Create("o"));
    runtime.reset();
    EXPECT_FALSE(h);
}

TEST_F(ObjectTest, NewObjectIsOwnedByRuntimeAndDestroyedAtFrameEnd) {
    // The destructor writes through the pointer, so the flag must outlive the object; the Step()
    // below frees it while the flag is still in scope.
    struct Thing : Object {
        explicit Thing(bool* freed) : freed_(freed) {}
        ~Thing() override { *freed_ = true; }
        bool* freed_;
    };
    bool freed = false;
    Thing* t = NewObject<Thing>(&freed);
    ASSERT_NE(t, nullptr);
    Handle<Thing> h(t);
    Object::Destroy(t);
    Object::Destroy(t);  // repeated calls are ignored
    EXPECT_FALSE(freed);
    Step();
    EXPECT_FALSE(h);
    EXPECT_TRUE(freed);
}

TEST_F(ObjectTest, TypeInfoChainAndTests) {
    const TypeInfo& t = Transform::StaticType();
    EXPECT_EQ(t.fullName(), "Engine.Transform");
    EXPECT_EQ(t.base(), &Component::StaticType());
    EXPECT_TRUE(t.IsSubclassOf(Object::StaticType()));
    EXPECT_FALSE(t.IsSubclassOf(t));
    EXPECT_TRUE(t.IsAssignableTo(t));
    EXPECT_FALSE(Component::StaticType().IsSubclassOf(t));
    EXPECT_EQ(TypeInfo::Find("Engine.Transform"), &t);
    EXPECT_EQ(TypeInfo::Find("Engine.Nothing"), nullptr);
    EXPECT_EQ(&TypeInfo::Register("Engine.Transform", nullptr), &t);  // first wins
    SceneObject* so = SceneObject::Create("o");
    EXPECT_EQ(&so->transform()->GetType(), &t);
}

TEST_F(ObjectTest, TransformComposesParents) {
    SceneObject* parent = SceneObject::Create("p");
    SceneObject* child = SceneObject::Create("c", parent);
    Transform* pt = parent->transform();
    Transform* ct = child->transform();
    pt->SetLocalPosition({10, 0, 0});
    pt->SetLocalRotation(Quaternion::Euler(0, 90, 0));
    pt->SetLocalScale({2, 2, 2});
    ct->SetLocalPosition({1, 0, 0});
    // The parent scales, then rotates, then moves: (1, 0, 0) doubles to (2, 0, 0), turns by 90
    // degrees about y to (0, 0, -2) and ends at (10, 0, -2).
    const Vector3 w = ct->position();
    EXPECT_NEAR(w.x, 10.0f, 1e-4f);
    EXPECT_NEAR(w.z, -2.0f, 1e-4f);
    // A world position goes back through the parent: (0, 5, 0) less its position is (-10, 5, 0),
    // unrotated (0, 5, -10), and halved the local (0, 2.5, -5).
    ct->SetPosition({0, 5, 0});
    const Vector3 back = ct->position();
    EXPECT_NEAR(back.x, 0.0f, 1e-4f);
    EXPECT_NEAR(back.y, 5.0f, 1e-4f);
    EXPECT_NEAR(back.z, 0.0f, 1e-4f);
    const Vector3 e = Quaternion::Euler(30, 45, 60).eulerAngles();
    EXPECT_NEAR(e.x, 30.0f, 1e-3f);
    EXPECT_NEAR(e.y, 45.0f, 1e-3f);
    EXPECT_NEAR(e.z, 60.0f, 1e-3f);
    pt->SetLocalScale({0, 1, 1});  // degenerate scale must not divide by zero
    const Vector3 inv = ct->InverseTransformPoint({1, 1, 1});
    EXPECT_TRUE(std::isfinite(inv.x) && std::isfinite(inv.y) && std::isfinite(inv.z));
}

}  // namespace
}  // namespace engine::test
