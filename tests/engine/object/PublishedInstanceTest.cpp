/*
 * Exercises a mixin that makes one live component of a type reachable through a static Instance().
 * Service announces itself in OnCreate and takes itself back in OnDestroy; MadeOnUse is built by
 * the first Get() instead. The published pointer is static, so the tests also check that it is
 * null again once its owner or the whole runtime is gone.
 */
#include "engine/object/PublishedInstance.h"

#include "tests/engine/object/EngineTestKit.h"

namespace engine::test {
namespace {

struct Service : Behaviour, PublishedInstance<Service> {
    void OnCreate() override { Publish(); }
    void OnDestroy() override { Withdraw(); }
};

// There is no Publish() here: InstanceOrCreate makes the object, publishes it and keeps it through
// scene loads, which leaves just the withdrawing to OnDestroy.
struct MadeOnUse : Behaviour, PublishedInstance<MadeOnUse> {
    static MadeOnUse* Get() { return InstanceOrCreate("Made"); }
    void OnDestroy() override { Withdraw(); }
};

class PublishedInstanceTest : public EngineTest {};

TEST_F(PublishedInstanceTest, TheNewestLiveInstanceIsPublished) {
    EXPECT_EQ(Service::Instance(), nullptr);
    auto* first = SceneObject::Create("a")->AddComponent<Service>();
    EXPECT_EQ(Service::Instance(), first);
    auto* second = SceneObject::Create("b")->AddComponent<Service>();
    EXPECT_EQ(Service::Instance(), second);
    // The older one going does not withdraw the newer.
    Object::DestroyImmediate(first);
    EXPECT_EQ(Service::Instance(), second);
    Object::DestroyImmediate(second->sceneObject());
    EXPECT_EQ(Service::Instance(), nullptr);
    // Publishing waits for creation, which waits for the object's first activation.
    SceneObject* off = SceneObject::Create("off");
    off->SetActive(false);
    auto* late = off->AddComponent<Service>();
    EXPECT_EQ(Service::Instance(), nullptr);
    off->SetActive(true);
    EXPECT_EQ(Service::Instance(), late);
}

TEST_F(PublishedInstanceTest, AnInstanceMadeOnFirstUseSurvivesSceneLoadsUntilDestroyed) {
    MadeOnUse* made = MadeOnUse::Get();
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(made->sceneObject()->name(), "Made");
    EXPECT_EQ(MadeOnUse::Get(), made);
    runtime->LoadScene("Next");
    Step();
    EXPECT_EQ(MadeOnUse::Instance(), made);
    Object::Destroy(made->sceneObject());
    Step();
    EXPECT_EQ(MadeOnUse::Instance(), nullptr);
    MadeOnUse* again = MadeOnUse::Get();
    EXPECT_NE(again, nullptr);
    // One root: the destroyed holder is gone and the second Get() made a single new one.
    EXPECT_EQ(runtime->rootObjects().size(), 1u);
}

// A plain TEST without the fixture, so no runtime exists and Get() has nowhere to put an object.
// The console echo is global and is switched back at the end.
TEST(PublishedInstanceNoRuntimeTest, NothingIsMadeWithoutARuntime) {
    Logger::SetConsoleEcho(false);
    EXPECT_EQ(MadeOnUse::Get(), nullptr);
    Logger::SetConsoleEcho(true);
}

// A runtime torn down with its instance leaves nothing published.
TEST(PublishedInstanceNoRuntimeTest, ARuntimeGoneTakesItsInstanceAlong) {
    Logger::SetConsoleEcho(false);
    {
        Runtime runtime;
        SceneObject::Create("a")->AddComponent<Service>();
        EXPECT_NE(Service::Instance(), nullptr);
    }
    EXPECT_EQ(Service::Instance(), nullptr);
    Logger::SetConsoleEcho(true);
}

}  // namespace
}  // namespace engine::test
