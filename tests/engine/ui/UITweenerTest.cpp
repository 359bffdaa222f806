/*
 * Runs tweens on a simulated frame clock and checks when they finish, what values they apply and
 * how they loop, reverse and get reused. Begin attaches a tween to an object and starts it, and
 * each step then advances its factor between 0 and 1 and applies the value for it. Some tests skip
 * the clock and call Sample with a factor directly, to look at the easing curve or the
 * interpolation alone. Time scale is global state, so the test that changes it sets it back at the
 * end.
 */
#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/runtime/Time.h"
#include "engine/ui/TweenAlpha.h"
#include "engine/ui/TweenColor.h"
#include "engine/ui/TweenPosition.h"
#include "engine/ui/TweenRotation.h"
#include "engine/ui/TweenScale.h"
#include "tests/engine/ui/UITestScene.h"

namespace qov::test {
namespace {

using engine::SceneObject;
using engine::TweenPosition;
using engine::UITweener;
using engine::Vector3;

class UITweenerTest : public UIScene {
protected:
    SceneObject* Obj() { return Add("w", 1)->sceneObject(); }
};

TEST_F(UITweenerTest, TheFactorRunsOnTheFrameClockAfterTheDelay) {
    struct Case {
        const char* what;
        float delay;
        float timeScale;
        bool ignoreTimeScale;
        int framesToEnd;  // frames of 0.1 s until it finishes
    };
    // Each frame adds 0.1 s to a 1 s tween, so 10 frames finish it. A delay of 0.5 s costs 5 more.
    // At half time scale a frame counts only 0.05 s, which doubles the frames to 20 unless the
    // scale is ignored.
    const Case cases[] = {
        {"plain", 0.0f, 1.0f, true, 10},
        {"delayed", 0.5f, 1.0f, true, 15},
        {"scaled time ignored", 0.0f, 0.5f, true, 10},
        {"scaled time", 0.0f, 0.5f, false, 20},
    };
    for (const Case& c : cases) {
        engine::Time::SetTimeScale(c.timeScale);
        SceneObject* so = Obj();
        Step();
        auto* t = TweenPosition::Begin(so, 1.0f, {100, 0, 0}, false, c.delay);
        t->ignoreTimeScale = c.ignoreTimeScale;
        int finished = 0;
        UITweener* seen = nullptr;
        t->onFinished.Add([&] {
            // current() is read inside the callback, where it names the tween that is finishing,
            // and is compared with it after the loop.
            ++finished;
            seen = UITweener::current();
        });
        int frames = 0;
        // A finished tween disables itself, which ends the loop. The limit of 100 frames keeps a
        // tween that never finishes from hanging the test.
        while (t->enabled && frames < 100) {
            Step(1, 0.1f);
            ++frames;
        }
        EXPECT_EQ(frames, c.framesToEnd) << c.what;
        EXPECT_EQ(finished, 1) << c.what;
        EXPECT_EQ(seen, t) << c.what;
        EXPECT_EQ(so->transform()->localPosition(), (Vector3(100, 0, 0))) << c.what;
        // Further frames must not send the finished notice again.
        Step(3, 0.1f);
        EXPECT_EQ(finished, 1) << "once";
    }
    engine::Time::SetTimeScale(1.0f);
}

TEST_F(UITweenerTest, HalfWayIsHalfTheDistanceForALinearTweenAndEasesShapeIt) {
    SceneObject* so = Obj();
    Step();
    auto* t = TweenPosition::Begin(so, 1.0f, {100, 0, 0});
    Step(5, 0.1f);
    EXPECT_NEAR(so->transform()->localPosition().x, 50.0f, 1e-3f);
    t->method = UITweener::Method::EaseIn;
    // Sample applies the value for a given factor at once. Halfway, an ease-in lags behind the
    // linear 50 and an ease-out runs ahead of it.
    t->Sample(0.5f, false);
    EXPECT_LT(so->transform()->localPosition().x, 40.0f);
    t->method = UITweener::Method::EaseOut;
    t->Sample(0.5f, false);
    EXPECT_GT(so->transform()->localPosition().x, 60.0f);
    // Whatever the curve does in between, it has to start at exactly 0 and end at 100.
    for (auto m : {UITweener::Method::EaseInOut, UITweener::Method::BounceIn,
                   UITweener::Method::BounceOut}) {
        t->method = m;
        t->Sample(0.0f, false);
        EXPECT_NEAR(so->transform()->localPosition().x, 0.0f, 1e-3f);
        t->Sample(1.0f, false);
        EXPECT_NEAR(so->transform()->localPosition().x, 100.0f, 1e-3f);
    }
}

TEST_F(UITweenerTest, LoopsRestartAndPingPongsTurnBack) {
    SceneObject* so = Obj();
    Step();
    auto* t = TweenPosition::Begin(so, 1.0f, {100, 0, 0});
    t->style = UITweener::Style::Loop;
    // 12 frames of 0.1 make 1.2 durations, which wraps round to 0.2.
    Step(12, 0.1f);
    EXPECT_TRUE(t->enabled);
    EXPECT_NEAR(t->tweenFactor(), 0.2f, 1e-4f);

    t->style = UITweener::Style::PingPong;
    t->SetTweenFactor(0.0f);
    Step(13, 0.1f);  // up to 1, then back 0.3
    // 1.3 durations reach 1 and come back 0.3, so the factor is 0.7 and the direction is negative.
    EXPECT_NEAR(t->tweenFactor(), 0.7f, 1e-4f);
    EXPECT_EQ(t->direction(), -1);

    // A Once tween played in reverse from its end comes back to the start.
    t->style = UITweener::Style::Once;
    // The factor is moved to the end first, so that the reverse run has the full second of 10
    // frames to cover.
    t->SetTweenFactor(1.0f);
    t->PlayReverse();
    Step(10, 0.1f);
    EXPECT_FALSE(t->enabled);
    EXPECT_NEAR(so->transform()->localPosition().x, 0.0f, 1e-3f);
}

TEST_F(UITweenerTest, EachKindAppliesItsValueAndBeginReusesTheTween) {
    QuadWidget* w = Add("w", 1);
    Step();
    auto* alpha = engine::TweenAlpha::Begin(w->sceneObject(), 0.2f, 0.25f);
    auto* color = engine::TweenColor::Begin(w->sceneObject(), 0.2f, {1, 0, 0, 1});
    auto* scale = engine::TweenScale::Begin(w->sceneObject(), 0.2f, {2, 2, 1});
    auto* rot =
        engine::TweenRotation::Begin(w->sceneObject(), 0.2f, engine::Quaternion::Euler(0, 0, 90));
    // The last argument makes the target a world position, so the result is read from position()
    // and not from localPosition().
    auto* world = TweenPosition::Begin(w->sceneObject(), 0.2f, {0.5f, 0, 0}, true);
    // Two frames of 0.1 s cover the whole 0.2 s that the five tweens share.
    Step(2, 0.1f);
    // The colour tween ran after the alpha one and sets the whole colour.
    EXPECT_EQ(w->color(), (engine::Color{1, 0, 0, 1}));
    EXPECT_FALSE(alpha->enabled);
    EXPECT_FALSE(color->enabled);
    EXPECT_EQ(w->transform()->localScale(), (Vector3(2, 2, 1)));
    EXPECT_NEAR(w->transform()->localEulerAngles().z, 90.0f, 1e-3f);
    EXPECT_NEAR(w->transform()->position().x, 0.5f, 1e-5f);
    EXPECT_FALSE(scale->enabled || rot->enabled || world->enabled);

    // A second Begin takes the same tween and starts it from the current value.
    auto* again = engine::TweenAlpha::Begin(w->sceneObject(), 0.0f, 0.5f);
    EXPECT_EQ(again, alpha);
    EXPECT_FLOAT_EQ(w->alpha(), 0.5f) << "no duration: at once";
    // Reuse must not leave a second tween on the object, where both would set the same alpha.
    EXPECT_EQ(w->sceneObject()->GetComponents<engine::TweenAlpha>().size(), 1u);
    // Begin reuses only a tween of group 0, so once this one has another group a new tween is
    // added next to it.
    alpha->tweenGroup = 2;
    EXPECT_NE(engine::TweenAlpha::Begin(w->sceneObject(), 0.1f, 1.0f), alpha)
        << "a grouped tween is left alone";
}

TEST_F(UITweenerTest, RotationCanTakeTheShortWayRound) {
    SceneObject* so = Obj();
    auto* t = so->AddComponent<engine::TweenRotation>();
    // The halfway point of 350 and 10 is 180 when the angles are interpolated as numbers, but 0
    // along the 20 degree arc across 360.
    t->from = {0, 0, 350};
    t->to = {0, 0, 10};
    t->Sample(0.5f, false);
    EXPECT_NEAR(so->transform()->localEulerAngles().z, 180.0f, 1e-2f) << "through the angles";
    t->quaternionLerp = true;
    t->Sample(0.5f, false);
    const float z = so->transform()->localEulerAngles().z;
    // Rounding may put the angle just to either side of 0, and adding 360 before the remainder
    // makes a slightly negative one positive.
    EXPECT_NEAR(std::fmod(z + 360.0f, 360.0f), 0.0f, 1e-2f) << "across 0";
}

}  // namespace
}  // namespace qov::test
