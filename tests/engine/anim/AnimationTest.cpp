/*
 * One component is taken through adding, replacing, destroying and removing clips, with the name
 * lookup and the count checked along the way.
 */
#include <gtest/gtest.h>

#include "engine/anim/Animation.h"
#include "engine/object/SceneObject.h"
#include "tests/support/RuntimeFixture.h"

namespace engine {
namespace {

class AnimationTest : public qov::test::RuntimeFixture {};

TEST_F(AnimationTest, ClipsAreKeptByNameAndAGoneClipNoLongerCounts) {
    auto* anim = SceneObject::Create("A")->AddComponent<Animation>();
    auto* walk = NewObject<AnimationClip>();
    auto* run = NewObject<AnimationClip>();
    anim->AddClip(walk, "walk");
    anim->AddClip(nullptr, "none");
    anim->AddClip(run, "run");
    EXPECT_EQ(anim->GetClipCount(), 2) << "a null clip is ignored";
    auto* walk2 = NewObject<AnimationClip>();
    anim->AddClip(walk2, "walk");
    EXPECT_EQ(anim->GetClip("walk"), walk2) << "the same name replaces";
    EXPECT_EQ(anim->GetClipCount(), 2);
    // RemoveClip is not called for this clip. After the Step the component itself must treat the
    // destroyed clip as absent, so the count falls from 2 to 1.
    Object::Destroy(run);
    Step();
    EXPECT_EQ(anim->GetClip("run"), nullptr);
    EXPECT_EQ(anim->GetClipCount(), 1);
    anim->RemoveClip("walk");
    EXPECT_EQ(anim->GetClip("walk"), nullptr);
    EXPECT_EQ(anim->GetClipCount(), 0);
}

}  // namespace
}  // namespace engine
